#pragma once
// Where the program keeps its files: the directory of the running executable.
// Paths are narrow strings in the program: UTF-8 on Windows, the native bytes elsewhere.

#include <filesystem>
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
// ProgramDirectory()/data
std::string DataDirectory();
// Creates a directory if it is missing, for its owner alone; throws
// FileError("create_directory", path) when it can be neither found nor made.
void EnsureDirectory(const std::string& path);
