#pragma once
// The window "Справка": the program's help page in the web view of the module horolan-help.

// Opens the help page in a window of its own; where no web view can be made, in the default
// browser instead of an empty window. False when the page could be opened in neither (no page,
// no module, no browser).
bool OpenHelpWindow();
