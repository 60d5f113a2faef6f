#include "store/file_replace.h"

#include "store/program_directory.h"

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

void RemoveLeftoverTemporaryFiles(const std::string& path) {
    const fs::path target = PathOf(path);
    const std::string prefix = target.filename().u8string() + kTemporarySuffix;
    fs::path directory = target.parent_path();
    if (directory.empty()) directory = ".";
    // A save takes milliseconds: a temporary file this old belongs to no save in progress, not
    // even one of another copy of the program.
    const auto cutoff = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    std::error_code error;
    for (fs::directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().u8string();
        if (name.compare(0, prefix.size(), prefix) != 0 || !entry->is_regular_file(error)) continue;
        const auto written = entry->last_write_time(error);
        if (!error && written < cutoff) fs::remove(entry->path(), error);
        error.clear();
    }
}
