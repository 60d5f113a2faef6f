// Windows: the window's claim is a named shared memory in the session's namespace, named by the
// user and the data folder, which holds the window's handle and its process; a later start posts
// the window a message of the program's own and lets that process take the foreground. The run
// lock is a file in the data folder opened with no sharing, which the system closes (and
// deletes) when its process ends, in whatever session the daily task runs.

#include "app/single_copy.h"

#include "store/program_directory.h"
#include "store/windows_text.h"

#include <wx/toplevel.h>

#include <windows.h>

#include <cstdint>
#include <cwctype>

namespace {

struct SharedWindow {
    DWORD process;
    std::uint64_t window;
};

// The name of the folder's window for this user. Paths compare without case on Windows.
std::wstring WindowMappingName(const std::string& dataDirectory) {
    wchar_t user[256] = L"";
    DWORD userSize = 256;
    if (!GetUserNameW(user, &userSize)) user[0] = L'\0';
    std::wstring key = std::wstring(user) + L"\n" + windows_text::Utf8ToWide(dataDirectory);
    for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(c));
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
    for (const wchar_t c : key) {
        hash ^= static_cast<std::uint64_t>(c);
        hash *= 1099511628211ull;
    }
    wchar_t hex[17];
    swprintf(hex, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return std::wstring(L"Local\\Horolan-window-") + hex;
}

UINT BringToFrontMessage() {
    static const UINT message = RegisterWindowMessageW(L"Horolan.BringToFront");
    return message;
}

bool BringToFront(wxWindowMSW* window, WXUINT, WXWPARAM, WXLPARAM) {
    auto* frame = dynamic_cast<wxTopLevelWindow*>(window);
    if (!frame) return false;
    if (frame->IsIconized()) frame->Iconize(false);
    frame->Show();
    frame->Raise();
    SetForegroundWindow(static_cast<HWND>(frame->GetHWND()));
    return true;
}

}  // namespace

struct WindowClaim::Handle {
    HANDLE mapping = nullptr;
    SharedWindow* shared = nullptr;
};

std::unique_ptr<WindowClaim> WindowClaim::Take(const std::string& dataDirectory) {
    auto handle = std::make_unique<Handle>();
    handle->mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharedWindow),
                                         WindowMappingName(dataDirectory).c_str());
    if (handle->mapping && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle->mapping);
        return nullptr;
    }
    // Without the shared memory there is nothing to keep apart by: the window opens as before.
    if (handle->mapping)
        handle->shared = static_cast<SharedWindow*>(MapViewOfFile(handle->mapping, FILE_MAP_WRITE, 0, 0, sizeof(SharedWindow)));
    return std::unique_ptr<WindowClaim>(new WindowClaim(std::move(handle)));
}

WindowClaim::WindowClaim(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

void WindowClaim::Serve(wxTopLevelWindow& window) {
    if (!handle_->shared) return;
    static const bool registered =
        wxWindow::MSWRegisterMessageHandler(static_cast<int>(BringToFrontMessage()), BringToFront);
    (void)registered;  // once for the program: the toolkit allows one handler per message
    handle_->shared->process = GetCurrentProcessId();
    handle_->shared->window = reinterpret_cast<std::uintptr_t>(window.GetHWND());
}

WindowClaim::~WindowClaim() {
    if (handle_->shared) UnmapViewOfFile(handle_->shared);
    if (handle_->mapping) CloseHandle(handle_->mapping);
}

bool AskToBringWindowToFront(const std::string& dataDirectory) {
    const HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, WindowMappingName(dataDirectory).c_str());
    if (!mapping) return false;
    SharedWindow shared{};
    if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(SharedWindow))) {
        shared = *static_cast<const SharedWindow*>(view);
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(shared.window));
    if (!window || !IsWindow(window)) return false;  // still opening its window
    // The system lets only the foreground process hand the foreground on: that is this one.
    AllowSetForegroundWindow(shared.process);
    return PostMessageW(window, BringToFrontMessage(), 0, 0) != 0;
}

struct RunLock::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
};

std::unique_ptr<RunLock> RunLock::TryTake(const std::string& dataDirectory) {
    auto handle = std::make_unique<Handle>();
    const std::wstring path = windows_text::Utf8ToWide(JoinPath(dataDirectory, "run.lock"));
    handle->file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle->file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) return nullptr;
    return std::unique_ptr<RunLock>(new RunLock(std::move(handle)));
}

RunLock::RunLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

RunLock::~RunLock() {
    if (handle_->file != INVALID_HANDLE_VALUE) CloseHandle(handle_->file);
}
