#include "app/app.h"

#include "app/error_policy.h"
#include "app/interface_language.h"
#include "app/main_frame.h"
#include "app/message_box_titles.h"
#include "app/program_icon.h"
#include "app/single_copy.h"
#include "app/tick_marks.h"
#include "app/unattended.h"
#include "gui/record_text.h"
#include "store/program_directory.h"

#include <wx/msgdlg.h>

#include <cstdlib>
#include <exception>

bool App::unattendedStart = false;
std::optional<int> App::unattendedStatus;
bool App::windowOfAnotherCopy = false;

void PrepareToolkitEnvironment() {
#ifdef __WXGTK__
    // Nothing here draws with OpenGL; without this GTK probes for it at start and maps a whole
    // GL stack (tens of megabytes under a software renderer). The user's own setting wins.
    setenv("GDK_GL", "disable", 0);
#endif
}

MainFrame* OpenMainFrame(bool interactive) {
    auto* frame = new MainFrame();
    frame->LoadSettings();
    frame->SetSize(800, 600);
    frame->Centre(wxBOTH);
    frame->Show(true);
    if (interactive) frame->ReportUnreadableNodeFile();
    if (interactive) frame->ReportLastUnattendedRun();
    if (interactive) frame->MarkTroublesFromHistory();
    return frame;
}

bool App::OnInit() {
    UseInterfaceLanguage();
    UseProgramIcon();
#ifdef __WXGTK__
    WidenMessageBoxesToTheirTitles();
#endif
    UseBitmapTickMarks();
    // The daily task never waits for a window: it keeps apart from other copies by the run lock.
    std::unique_ptr<WindowClaim> claim;
    if (!unattendedStart) {
        claim = WindowClaim::Take(DataDirectory());
        if (!claim) {
            windowOfAnotherCopy = true;
            if (!AskToBringWindowToFront(DataDirectory()))
                wxMessageBox(FromUtf8("Программа уже открыта с этим списком узлов."), FromUtf8("Horolan"), wxOK | wxCENTRE);
            return false;
        }
    }
    MainFrame* frame = OpenMainFrame(!unattendedStart);
    if (!unattendedStart) {
        frame->KeepWindowClaim(std::move(claim));
        return true;
    }
    try {
        unattendedStatus = frame->RunUnattended();
    } catch (const std::exception& error) {
        // Escaping OnInit, it would end the program through the toolkit with status 255.
        unattendedStatus = ReportProgramError(error.what(), false, frame->Log(), false);
    }
    return false;
}
