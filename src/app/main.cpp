// The program's entry: the toolkit's application for interactive use and for the daily task,
// and a window-less run of the daily task when no display can be opened.

#include "app/app.h"
#include "app/unattended.h"

#include <curl/curl.h>
#include <gtk/gtk.h>
#include <wx/log.h>

wxIMPLEMENT_APP_NO_MAIN(App);

namespace {

bool DisplayAvailable(int& argc, char**& argv) {
    // The toolkit sets the locale itself; GTK must not do it first.
    gtk_disable_setlocale();
    return gtk_init_check(&argc, &argv);
}

}  // namespace

int main(int argc, char** argv) {
    PrepareToolkitEnvironment();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);

    // Started by the daily task, any argument: the run must happen even without a display.
    if (argc >= 2 && !DisplayAvailable(argc, argv)) return RunUnattendedWithoutDisplay();

    const int status = wxEntry(argc, argv);
    return App::unattendedStatus ? *App::unattendedStatus : status;
}
