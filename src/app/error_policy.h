#pragma once
// The program's one answer to an error that nothing nearer could mend, for the window's commands,
// the unattended run with a window and the one without a display alike.

#include <ostream>
#include <string>

// Reports the error `what` (the exception's text): the line "Опрос прерван ошибкой программы:
// <what>" in `log` unless the run that the error ended has written it already (`logged`), and a
// message box where the user is there to read it (`inWindow`; never for an unattended run).
// Returns the exit status of an unattended run that the error ended: 1.
int ReportProgramError(const std::string& what, bool logged, std::ostream& log, bool inWindow);
