#pragma once
// The language of what is on screen. The program's own texts are Russian; so are the words the
// toolkit draws for it (the buttons of message boxes and of the progress dialog), from the
// toolkit's Russian catalogue, under any locale. The platform's own dialogs (the file chooser,
// its messages) follow the user's locale. Nothing written to files or sent to boards depends on
// it: numbers keep the C library's plain form.

// Called once, when the toolkit has started and before any window is made.
void UseInterfaceLanguage();
