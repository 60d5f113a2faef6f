#include "store/program_directory.h"

#include "store/file_error.h"

#include <cerrno>
#include <cstring>
#include <string>

#ifdef _WIN32
#include "store/windows_text.h"
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
using windows_text::SystemMessage;
using windows_text::Utf8ToWide;
using windows_text::WideToUtf8;
#endif

std::string& OverriddenDirectory() {
    static std::string directory;
    return directory;
}

}  // namespace

#ifdef _WIN32
// Paths are UTF-8 on Windows too, so that no file name is lost to the ANSI code page.
std::string ExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::string();
        if (length < buffer.size()) {
            buffer.resize(length);
            return WideToUtf8(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}
#else
std::string ExecutablePath() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::string();
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}
#endif

std::filesystem::path PathOf(const std::string& text) {
    return std::filesystem::u8path(text);
}

std::string PathText(const std::filesystem::path& path) {
    return path.u8string();
}

std::string DirectoryOf(const std::string& path) {
    // The root keeps its separator, or it would name nothing.
    const std::filesystem::path parent = PathOf(path).parent_path();
    return parent.empty() ? std::string(".") : PathText(parent);
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    return PathText(PathOf(directory) / PathOf(name));
}

std::string ProgramDirectory() {
    if (!OverriddenDirectory().empty()) return OverriddenDirectory();
    return DirectoryOf(ExecutablePath());
}

void OverrideProgramDirectory(const std::string& path) {
    std::filesystem::path directory = PathOf(path);
    while (!directory.has_filename() && directory.has_relative_path()) directory = directory.parent_path();
    OverriddenDirectory() = PathText(directory);
}

std::string DataDirectory() {
    return JoinPath(ProgramDirectory(), "data");
}

#ifdef _WIN32
void EnsureDirectory(const std::string& path) {
    const std::wstring wide = Utf8ToWide(path);
    if (CreateDirectoryW(wide.c_str(), nullptr)) return;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
        throw FileError("create_directory", path, "a file of that name is in the way");
    }
    throw FileError("create_directory", path, SystemMessage(error));
}
#else
void EnsureDirectory(const std::string& path) {
    // The program's folders hold board addresses, passwords and replies: the owner's alone.
    if (mkdir(path.c_str(), 0700) == 0) return;
    const int error = errno;
    if (error == EEXIST) {
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
        throw FileError("create_directory", path, std::strerror(ENOTDIR));
    }
    throw FileError("create_directory", path, std::strerror(error));
}
#endif
