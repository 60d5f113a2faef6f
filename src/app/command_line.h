#pragma once
// What the program's arguments ask for. Any argument selects the unattended run (the daily task
// passes "start_task"), unless the command line holds one of the program's own options: those
// print a text and end the program before any board is contacted. A monitoring agent that puts
// an option anywhere never sets a site's clocks.

#include <string>

enum class StartRequest {
    Window,      // no argument: the main window for interactive use
    Unattended,  // any other argument: every board synchronised, then the program ends
    Usage,       // first argument "--help" or "-h"
    Version,     // first argument "--version" or "-V"
    Status,      // "--status" anywhere: the monitoring check over the run history
    BadOptions,  // the program's options without "--status" and not first: a usage error
};

StartRequest StartRequestOf(int argc, const char* const* argv);

// The texts of --help and --version, UTF-8, each ending with a line end. The usage names where
// this copy of the program keeps its files.
std::string UsageText();

// The options of the monitoring check.
struct StatusOptions {
    std::string warning;        // -w: the range for the boards the last unattended run did not set
    std::string critical;       // -c: the range for the age of the last unattended run that set all
    std::string dataDirectory;  // --data: the folder of the history to read; empty: this user's
    std::string error;          // what was wrong with the arguments (UTF-8), empty when nothing
};
StatusOptions StatusOptionsOf(int argc, const char* const* argv);
std::string VersionText();
