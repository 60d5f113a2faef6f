#pragma once
// What the program's arguments ask for. Any argument selects the unattended run (the daily task
// passes "start_task"), except the few a user types first to learn what the program is: those
// print a text and end the program before any board is contacted.

#include <string>

enum class StartRequest {
    Window,      // no argument: the main window for interactive use
    Unattended,  // any other argument: every board synchronised, then the program ends
    Usage,       // first argument "--help" or "-h"
    Version,     // first argument "--version" or "-V"
};

StartRequest StartRequestOf(int argc, const char* const* argv);

// The texts of --help and --version, UTF-8, each ending with a line end. The usage names where
// this copy of the program keeps its files.
std::string UsageText();
std::string VersionText();
