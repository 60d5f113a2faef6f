#pragma once

#include <wx/app.h>

#include <optional>

// Environment the toolkit reads when it starts; call before it initialises.
void PrepareToolkitEnvironment();

class MainFrame;

// The main window as the program opens it: settings read, sized, centred and shown. At an
// interactive start the log pane then tells whether the last unattended run missed boards.
MainFrame* OpenMainFrame(bool interactive);

class App : public wxApp {
public:
    bool OnInit() override;

    // Set before the toolkit starts: the toolkit takes some arguments for its own and removes
    // them, but any argument at all selects the unattended run.
    static bool unattendedStart;
    // Exit status of an unattended run (0 when every tried board was set), empty otherwise.
    static std::optional<int> unattendedStatus;
    // An interactive start that found the window of another copy over the same data folder:
    // it asked that one to the front (or said so) and ends without a window of its own.
    static bool windowOfAnotherCopy;
};
