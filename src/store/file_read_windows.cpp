#ifdef _WIN32
#include "store/file_read.h"

#include "store/file_error.h"
#include "store/windows_text.h"

#include <windows.h>

namespace {

using windows_text::SystemMessage;
using windows_text::Utf8ToWide;

[[noreturn]] void Fail(const std::string& path, DWORD error) {
    throw FileError("read", path, SystemMessage(error));
}

// A handle open for reading the file at `path`, or INVALID_HANDLE_VALUE when nothing stands
// there. Others may go on reading, writing and renaming it; a program that opened it without
// letting others read (it holds the file locked) makes it unreadable, and so does a folder.
HANDLE OpenFile(const std::string& path) {
    const HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return INVALID_HANDLE_VALUE;
        Fail(path, error);
    }
    return file;
}

// Reads up to `limit` bytes (all when negative) into `content`; a range another program has
// locked fails the read.
void ReadFrom(HANDLE file, const std::string& path, std::string& content, long long limit) {
    char buffer[65536];
    while (limit != 0) {
        const DWORD want = limit < 0 || limit > static_cast<long long>(sizeof buffer)
                               ? static_cast<DWORD>(sizeof buffer)
                               : static_cast<DWORD>(limit);
        DWORD got = 0;
        if (!ReadFile(file, buffer, want, &got, nullptr)) {
            const DWORD error = GetLastError();
            CloseHandle(file);
            Fail(path, error);
        }
        if (got == 0) break;
        content.append(buffer, got);
        if (limit > 0) limit -= got;
    }
    CloseHandle(file);
}

}  // namespace

bool ReadExistingFile(const std::string& path, std::string& content) {
    content.clear();
    const HANDLE file = OpenFile(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) content.reserve(static_cast<std::size_t>(size.QuadPart));
    ReadFrom(file, path, content, -1);
    return true;
}

void CheckReadableIfPresent(const std::string& path) {
    const HANDLE file = OpenFile(path);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string first;
    ReadFrom(file, path, first, 1);
}
#endif
