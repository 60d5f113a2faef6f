#pragma once
// The toolkit's assertions: a misuse of the toolkit that the program survives. The program goes
// on after one, as a release build of the toolkit does, but logs it instead of dropping it: one
// diagnostic line (diagnostics.h), on standard error on Linux (the daily task's output, which
// the scheduler collects, holds it beside the run's own log), in horolan.log in the data folder
// on Windows.

#include <wx/string.h>

// The program's handler of the toolkit's assertions (wxSetAssertHandler).
void LogToolkitAssertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                         const wxString& message);
