// The program's entry on Windows: a window program (no console), for interactive use and for
// the daily task alike. The Task Scheduler starts the task in the user's session, so the
// unattended run always has a desktop and runs in the window, as the interactive one does.

// curl's header brings the socket header, which must come before the toolkit's windows.h.
#include <curl/curl.h>

#include "app/app.h"
#include "app/toolkit_assertions.h"

#include <wx/log.h>

#include <cstdlib>
#include <windows.h>

wxIMPLEMENT_APP_NO_MAIN(App);

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    PrepareToolkitEnvironment();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    wxSetAssertHandler(LogToolkitAssertion);
    wxLog::SetLogLevel(wxLOG_Info);

    // Any argument (the daily task passes "start_task") selects the unattended run.
    App::unattendedStart = __argc >= 2;
    const int status = wxEntry(instance, nullptr, nullptr, show);
    return App::unattendedStatus ? *App::unattendedStatus : status;
}
