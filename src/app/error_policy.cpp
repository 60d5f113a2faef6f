/*
 * Reports an error to the log, the message box, or both, as the flags choose.
 */
#include "app/error_policy.h"

#include "gui/record_text.h"
#include "store/cp1251.h"

#include <wx/msgdlg.h>

int ReportProgramError(const std::string& what, bool logged, std::ostream& log, bool inWindow) {
    // The flush gets the line out before the modal box waits for the user.
    if (!logged) log << Cp1251("Опрос прерван ошибкой программы: ") << what << "\n" << std::flush;
    if (inWindow) {
        wxMessageBox(FromUtf8("Опрос прерван ошибкой программы: ") + wxString::FromUTF8(what), FromUtf8("Ошибка"),
                     wxOK | wxCENTRE | wxICON_ERROR);
    }
    return 1;
}
