#pragma once
// Where the program keeps its files: the directory of the running executable.
// Paths are native narrow strings (UTF-8 bytes on Linux).

#include <string>

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Full path of the running executable.
std::string ExecutablePath();
// Directory of the running executable, without a trailing separator.
std::string ProgramDirectory();
// Makes ProgramDirectory() answer `path` instead (tests and benchmarks lay out their own
// program directory in a temporary folder). An empty path restores the real one.
void OverrideProgramDirectory(const std::string& path);
// ProgramDirectory()/data
std::string DataDirectory();
// Creates a directory if it is missing; throws FileError("create_directory", path) otherwise.
void EnsureDirectory(const std::string& path);
