/*
 * Joins a failed toolkit assertion's function, file, line number and condition, and its message if
 * there is one, into a single text for the diagnostic log.
 */
#include "app/toolkit_assertions.h"

#include "app/diagnostics.h"

#include <string>

void LogToolkitAssertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                         const wxString& message) {
    std::string text = "horolan: toolkit assertion failed in " + function.utf8_string() + " at " +
                       file.utf8_string() + ":" + std::to_string(line) + ": " + condition.utf8_string();
    if (!message.empty()) text += ": " + message.utf8_string();
    text += "\n";
    WriteDiagnosticLine(text);
}
