#pragma once
// GTK's message boxes are only as wide as their text and buttons need, and a window manager
// cuts a title longer than the frame holds ("Уда...узла"). From this call on, every message box
// of the program, wxMessageBox and wxMessageDialog alike, opens wide enough for its whole title
// beside the frame's buttons. Called once, when the toolkit has started.
void WidenMessageBoxesToTheirTitles();
