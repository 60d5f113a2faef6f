#ifdef _WIN32
#include "store/file_replace.h"

#include "store/file_error.h"
#include "store/windows_text.h"

#include <algorithm>
#include <string>
#include <windows.h>

// windows.h maps ReplaceFile to the system's ReplaceFileW; ours is meant here.
#undef ReplaceFile

namespace {

using windows_text::SystemMessage;
using windows_text::Utf8ToWide;

[[noreturn]] void Fail(const char* operation, const std::string& path, DWORD error) {
    throw FileError(operation, path, SystemMessage(error));
}

// Moves `from` over `to`; 0, or the error of the last try. While another process (another copy
// reading the settings, a virus scanner) holds `to` open without delete sharing, the move fails
// with access denied or a sharing violation: such a hold lasts moments, so the move is retried
// for up to two seconds.
DWORD MoveReplacing(const std::wstring& from, const std::wstring& to) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
            return 0;
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt >= 200) return error;
        Sleep(10);
    }
}

}  // namespace

void WriteFileAtomically(const std::string& path, const std::string& content, FileReaders) {
    // A unique temporary name beside the target, so that the final move stays on one volume.
    RemoveLeftoverTemporaryFiles(path);
    const std::wstring target = Utf8ToWide(path);
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = target + Utf8ToWide(kTemporarySuffix) + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt);
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS || attempt >= 100) Fail("open", path, error);
        }
    }

    const auto fail = [&](const char* operation, DWORD error, bool open) {
        if (open) CloseHandle(file);
        DeleteFileW(temp.c_str());
        Fail(operation, path, error);
    };
    std::size_t done = 0;
    while (done < content.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, content.data() + done, chunk, &written, nullptr))
            fail("write", GetLastError(), true);
        done += written;
    }
    if (!FlushFileBuffers(file)) fail("fsync", GetLastError(), true);
    CloseHandle(file);
    if (const DWORD error = MoveReplacing(temp, target)) fail("rename", error, false);
}

void ReplaceFile(const std::string& from, const std::string& to) {
    if (const DWORD error = MoveReplacing(Utf8ToWide(from), Utf8ToWide(to))) Fail("rename", to, error);
}

void SyncFileToDisk(const std::string& path) {
    HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) Fail("fsync", path, GetLastError());
    const bool flushed = FlushFileBuffers(file) != 0;
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!flushed) Fail("fsync", path, error);
}
#endif
