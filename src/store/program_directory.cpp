#include "store/program_directory.h"

#include "store/file_error.h"

#include <cerrno>
#include <cstring>
#include <string>

#ifdef _WIN32
#include "store/windows_text.h"
#include <windows.h>
#else
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include <cstdlib>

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

// This build's layout. The packaged builds define HOROLAN_INSTALLED with the paths from the
// installed executable's folder to the help page's and the modules' folders.
CopyLayout ThisBuildLayout() {
#ifdef HOROLAN_INSTALLED
    return {true, HOROLAN_INSTALLED_HELP_DIRECTORY, HOROLAN_INSTALLED_MODULE_DIRECTORY};
#else
    return {false, "info", "."};
#endif
}

// `relative` from `directory`, without "." and ".." steps or a trailing separator.
std::string Beside(const std::string& directory, const std::string& relative) {
    std::filesystem::path path = (PathOf(directory) / PathOf(relative)).lexically_normal();
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return PathText(path);
}

#ifdef _WIN32
std::string ProcessEnvironment(const char* name) {
    const wchar_t* value = _wgetenv(Utf8ToWide(name).c_str());
    return value ? WideToUtf8(value) : std::string();
}

// %LOCALAPPDATA%, or where Windows keeps it in the profile when the variable is missing.
std::string UserDataHome(const EnvironmentLookup& environment) {
    const std::string local = environment("LOCALAPPDATA");
    if (!local.empty()) return local;
    return JoinPath(JoinPath(environment("USERPROFILE"), "AppData"), "Local");
}

std::string UserHome(const EnvironmentLookup& environment) {
    return environment("USERPROFILE");
}

constexpr char kUserFolderName[] = "Horolan";
#else
std::string ProcessEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
    // A program started without HOME (some service managers) still has a home directory.
    if (std::string(name) == "HOME") {
        const passwd* user = getpwuid(getuid());
        if (user && user->pw_dir) return user->pw_dir;
    }
    return std::string();
}

std::string UserHome(const EnvironmentLookup& environment) {
    return environment("HOME");
}

// $XDG_DATA_HOME, or ~/.local/share when it is unset or not absolute (as the base directory
// rules of the desktop say: a relative one is ignored).
std::string UserDataHome(const EnvironmentLookup& environment) {
    const std::string xdg = environment("XDG_DATA_HOME");
    if (!xdg.empty() && xdg.front() == '/') return xdg;
    return JoinPath(JoinPath(UserHome(environment), ".local"), "share");
}

constexpr char kUserFolderName[] = "horolan";
#endif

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

ProgramFiles LocateProgramFiles(const CopyLayout& layout, const std::string& programDirectory,
                                const EnvironmentLookup& environment) {
    ProgramFiles files;
    files.helpPage = JoinPath(Beside(programDirectory, layout.helpDirectory), "help.html");
    files.moduleDirectory = Beside(programDirectory, layout.moduleDirectory);
    if (layout.installed) {
        files.dataDirectory = JoinPath(UserDataHome(environment), kUserFolderName);
        // The user keeps map files in their own folders, not among the program's.
        files.mapFolder = UserHome(environment);
    } else {
        files.dataDirectory = JoinPath(programDirectory, "data");
        files.mapFolder = programDirectory;
    }
    return files;
}

ProgramFiles ThisProgramFiles() {
    return LocateProgramFiles(ThisBuildLayout(), ProgramDirectory(), ProcessEnvironment);
}

std::string DataDirectory() {
    return ThisProgramFiles().dataDirectory;
}

std::string ModuleDirectory() {
    return LocateProgramFiles(ThisBuildLayout(), DirectoryOf(ExecutablePath()), ProcessEnvironment).moduleDirectory;
}

#ifdef _WIN32
void EnsureDirectory(const std::string& path) {
    const std::wstring wide = Utf8ToWide(path);
    if (CreateDirectoryW(wide.c_str(), nullptr)) return;
    DWORD error = GetLastError();
    const std::string parent = DirectoryOf(path);
    // Only a parent that is missing is made; a file in its place is reported for this path.
    if (error == ERROR_PATH_NOT_FOUND && parent != path &&
        GetFileAttributesW(Utf8ToWide(parent).c_str()) == INVALID_FILE_ATTRIBUTES) {
        EnsureDirectory(parent);
        if (CreateDirectoryW(wide.c_str(), nullptr)) return;
        error = GetLastError();
    }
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
    int error = errno;
    const std::string parent = DirectoryOf(path);
    if (error == ENOENT && parent != path) {
        EnsureDirectory(parent);
        if (mkdir(path.c_str(), 0700) == 0) return;
        error = errno;
    }
    if (error == EEXIST) {
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
        throw FileError("create_directory", path, std::strerror(ENOTDIR));
    }
    throw FileError("create_directory", path, std::strerror(error));
}
#endif
