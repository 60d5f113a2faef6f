/*
 * Opens the help page once the page is found, the module has supplied a view creator and that
 * creator has filled a frame; only a failure of the last step falls back to the browser.
 */
#include "app/help_window.h"

#include "app/help_view.h"
#include "app/program_module.h"
#include "gui/record_text.h"
#include "store/program_directory.h"

#include <wx/artprov.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include <filesystem>
#include <string>
#include <system_error>

bool OpenHelpWindow() {
    const std::string path = ThisProgramFiles().helpPage;
    std::error_code error;
    // With an error_code the query does not throw; a failed one counts as no page.
    if (!std::filesystem::exists(PathOf(path), error)) return false;
    std::string reason;
    const CreateHelpViewFunction createHelpView = HelpViewCreator(reason);
    if (!createHelpView) return false;
    const wxString url = wxFileSystem::FileNameToURL(wxFileName(FromPath(path)));
    auto* helpFrame = new wxFrame(nullptr, wxID_ANY, FromUtf8("Справка"), wxDefaultPosition, wxSize(800, 600));
    if (!createHelpView(helpFrame, url)) {
        // Without a parent to delete it, the unshown frame would otherwise stay alive.
        helpFrame->Destroy();
        return wxLaunchDefaultBrowser(url);
    }
    helpFrame->SetIcon(wxArtProvider::GetIcon(wxART_HELP_BOOK, wxART_FRAME_ICON));
    helpFrame->Show();
    return true;
}
