// The program's entry: the toolkit's application for interactive use and for the daily task,
// and a window-less run of the daily task when no display can be opened.

#include "app/app.h"
#include "app/command_line.h"
#include "app/status_check.h"
#include "app/toolkit_assertions.h"
#include "app/unattended.h"

#include <curl/curl.h>
#include <gdk/gdk.h>
#include <wx/log.h>

#include <cstdio>
#include <ctime>
#include <malloc.h>

wxIMPLEMENT_APP_NO_MAIN(App);

namespace {

// Opens a display connection without starting GTK, which the toolkit starts itself (after it
// has told GTK to leave the locale alone; a GTK started here would warn about that). The
// connection stays open: it is GDK's default display, which the toolkit's start then uses.
// Closed here, the toolkit's start sometimes still found the closed one and failed.
bool DisplayAvailable() {
    return gdk_display_open(nullptr) != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // Blocks of 128 KiB and more are mapped and given back whole when freed. Left to itself,
    // the C library raises that bound to the largest block freed so far (the node file's text
    // read at the start), and later buffers of that size (a run's outcomes, the node file's text
    // written after it) stay in the heap, whose pages remain the process's after they are freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const StartRequest request = StartRequestOf(argc, argv);
    if (request == StartRequest::Usage || request == StartRequest::Version) {
        const std::string text = request == StartRequest::Usage ? UsageText() : VersionText();
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    if (request == StartRequest::Status) {
        const StatusReport report = RunStatusCheck(argc, argv, std::time(nullptr));
        std::fputs(report.line.c_str(), stdout);
        return report.ExitStatus();
    }
    if (request == StartRequest::BadOptions) {
        std::fputs(("horolan: эти параметры действуют только с --status\n\n" + UsageText()).c_str(), stderr);
        return 2;
    }
    PrepareToolkitEnvironment();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    wxSetAssertHandler(LogToolkitAssertion);
    wxLog::SetLogLevel(wxLOG_Info);

    // Counted before the toolkit sees the arguments: it removes those it takes for its own.
    App::unattendedStart = request == StartRequest::Unattended;
    // Started by the daily task, any argument: the run must happen even without a display.
    if (App::unattendedStart && !DisplayAvailable()) return RunUnattendedWithoutDisplay();

    const int status = wxEntry(argc, argv);
    // A second window over the same board list was not opened: nothing failed.
    if (App::windowOfAnotherCopy) return 0;
    return App::unattendedStatus ? *App::unattendedStatus : status;
}
