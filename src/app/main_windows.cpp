// The program's entry on Windows: a window program (no console), for interactive use and for
// the daily task alike. The Task Scheduler starts the task in the user's session, so the
// unattended run always has a desktop and runs in the window, as the interactive one does.

#include "app/app.h"

#include <curl/curl.h>
#include <wx/log.h>
#include <wx/strconv.h>

#include <cstdlib>
#include <windows.h>

wxIMPLEMENT_APP_NO_MAIN(App);

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    // The program keeps its paths in UTF-8 on Windows as well (see store/program_directory.h):
    // the toolkit converts file names the same way instead of through the ANSI code page.
    wxConvFileName = &wxConvUTF8;
    PrepareToolkitEnvironment();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);

    // Any argument (the daily task passes "start_task") selects the unattended run.
    App::unattendedStart = __argc >= 2;
    const int status = wxEntry(instance, nullptr, nullptr, show);
    return App::unattendedStatus ? *App::unattendedStatus : status;
}
