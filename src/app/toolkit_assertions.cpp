#include "app/toolkit_assertions.h"

#include <cstdio>
#include <string>

void LogToolkitAssertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                         const wxString& message) {
    std::string text = "horolan: toolkit assertion failed in " + function.utf8_string() + " at " +
                       file.utf8_string() + ":" + std::to_string(line) + ": " + condition.utf8_string();
    if (!message.empty()) text += ": " + message.utf8_string();
    text += "\n";
    // One write of the whole line, so that lines of several threads never interleave.
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}
