// The program's entry on Windows: a window program (no console), for interactive use and for
// the daily task alike. The Task Scheduler starts the task in the user's session, so the
// unattended run always has a desktop and runs in the window, as the interactive one does.

// curl's header brings the socket header, which must come before the toolkit's windows.h.
#include <curl/curl.h>

#include "app/app.h"
#include "app/command_line.h"
#include "app/status_check.h"
#include "app/toolkit_assertions.h"

#include <wx/log.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <windows.h>

wxIMPLEMENT_APP_NO_MAIN(App);

namespace {

enum class Fallback { MessageBox, None };

// A window program has no console of its own: the text goes to a standard output its starter
// redirected (a file, a pipe) as UTF-8, else to the console of the command prompt it was started
// from, else into a message box where the caller allows one. A monitoring agent without a
// console must never meet a box that waits for a click.
void ShowText(const std::string& utf8, Fallback fallback = Fallback::MessageBox) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (output && output != INVALID_HANDLE_VALUE && GetFileType(output) != FILE_TYPE_CHAR &&
        WriteFile(output, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr))
        return;
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const HANDLE console =
            CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        const bool shown = console != INVALID_HANDLE_VALUE &&
                           WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
        FreeConsole();
        if (shown) return;
    }
    if (fallback == Fallback::None) return;
    MessageBoxW(nullptr, text.c_str(), L"Horolan", MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    const StartRequest request = StartRequestOf(__argc, __argv);
    if (request == StartRequest::Usage || request == StartRequest::Version) {
        ShowText(request == StartRequest::Usage ? UsageText() : VersionText());
        return 0;
    }
    if (request == StartRequest::Status) {
        const StatusReport report = RunStatusCheck(__argc, __argv, std::time(nullptr));
        ShowText(report.line, Fallback::None);
        return report.ExitStatus();
    }
    if (request == StartRequest::BadOptions) {
        ShowText("horolan: эти параметры действуют только с --status\n\n" + UsageText());
        return 2;
    }
    PrepareToolkitEnvironment();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    wxSetAssertHandler(LogToolkitAssertion);
    wxLog::SetLogLevel(wxLOG_Info);

    // Any other argument (the daily task passes "start_task") selects the unattended run.
    App::unattendedStart = request == StartRequest::Unattended;
    const int status = wxEntry(instance, nullptr, nullptr, show);
    // A second window over the same board list was not opened: nothing failed.
    if (App::windowOfAnotherCopy) return 0;
    return App::unattendedStatus ? *App::unattendedStatus : status;
}
