#pragma once
// Lines for a support engineer about faults the program survives (a toolkit assertion, a
// catalogue that could not be loaded), never shown in the window. On Linux they go to standard
// error, which the daily task's scheduler collects; horolan.exe, a window program, has none, so
// on Windows they are appended to the file horolan.log in the program's data folder.

#include <string>

// Writes `line` (with its line end) in one piece, so that lines of several threads never mix.
void WriteDiagnosticLine(const std::string& line);
