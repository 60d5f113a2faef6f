#pragma once
// Where the program keeps its files. A portable copy (a build tree, the unpacked zip) keeps them
// beside its executable: data/ for the node file, the settings file and the run history, info/
// for the help page. An installed copy (the Debian package, the MSI) cannot write beside itself:
// it keeps the same data files in the user's own data folder ($XDG_DATA_HOME/horolan, default
// ~/.local/share/horolan; %LOCALAPPDATA%\Horolan on Windows). A build is one kind or the other,
// chosen when it is configured (the CMake option HOROLAN_INSTALLED, which the package and
// installer builds turn on).
// Paths are narrow strings in the program: UTF-8 on Windows, the native bytes elsewhere.

#include <filesystem>
#include <functional>
#include <string>

// A path's text as a filesystem path and back, never through the Windows ANSI code page.
std::filesystem::path PathOf(const std::string& text);
std::string PathText(const std::filesystem::path& path);
// The directory holding `path`: "." for a bare file name, the root for a file in the root.
std::string DirectoryOf(const std::string& path);
// `name` inside `directory`.
std::string JoinPath(const std::string& directory, const std::string& name);

// Full path of the running executable.
std::string ExecutablePath();
// Directory of the running executable, without a trailing separator.
std::string ProgramDirectory();
// Makes ProgramDirectory() answer `path` instead (tests and benchmarks lay out their own
// program directory in a temporary folder). An empty path restores the real one.
void OverrideProgramDirectory(const std::string& path);

// How a build lays out its files around the executable.
struct CopyLayout {
    bool installed = false;
    // From the executable's directory to the help page's folder and to the modules' folder.
    std::string helpDirectory;
    std::string moduleDirectory;
};

// Where one copy keeps each of its files.
struct ProgramFiles {
    std::string dataDirectory;    // the node file, the settings file, the run history
    std::string helpPage;         // the help page (read only)
    std::string moduleDirectory;  // the program's modules (read only)
    std::string mapFolder;        // where the map import's file dialog opens
};

// Answers an environment variable's value, "" when it is unset.
using EnvironmentLookup = std::function<std::string(const char* name)>;

// The rule: the files of a copy laid out as `layout` whose executable is in `programDirectory`,
// for the user whose environment `environment` answers.
ProgramFiles LocateProgramFiles(const CopyLayout& layout, const std::string& programDirectory,
                                const EnvironmentLookup& environment);
// The rule applied to the running program: this build's layout, ProgramDirectory() and the
// process's environment.
ProgramFiles ThisProgramFiles();
// ThisProgramFiles().dataDirectory
std::string DataDirectory();
// The folder of the program's modules, found from the running executable itself even where
// OverrideProgramDirectory has laid out the files elsewhere.
std::string ModuleDirectory();
// Creates a directory, and its missing parents first, if it is missing, for its owner alone (an installed copy's data
// folder may be the first thing made in ~/.local/share); throws FileError("create_directory",
// the path that could not be made) when a directory cannot be made or a file is in the way.
void EnsureDirectory(const std::string& path);
