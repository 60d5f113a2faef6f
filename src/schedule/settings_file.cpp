#include "schedule/settings_file.h"

#include "store/file_error.h"
#include "store/file_replace.h"
#include "store/program_directory.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// One line of a text file read in binary: CR LF and LF both end a line.
bool ReadLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// The value after the last `key` found anywhere in a line of the file, or `current`.
std::string ReadValue(const std::string& path, const std::string& key, std::string current) {
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in.is_open()) return current;
    std::string line;
    while (ReadLine(in, line)) {
        const std::size_t at = line.find(key);
        if (at != std::string::npos) current = line.substr(at + key.size());
    }
    return current;
}

std::string ErrnoText() {
    return std::strerror(errno);
}

}  // namespace

std::string SettingsFilePath() {
    return JoinPath(DataDirectory(), "config.ini");
}

std::string ReadStartTime(const std::string& path, std::string current) {
    return ReadValue(path, "Time=", current);
}

int ReadParallel(const std::string& path, int fallback) {
    const std::string text = ReadValue(path, "Parallel=", std::string());
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return fallback;
    const int value = std::stoi(text);
    return value >= 1 ? value : fallback;
}

void WriteSetting(std::string key, std::string value) {
    WriteSettingIn(DataDirectory(), key, value);
}

void WriteSettingIn(const std::string& dataDirectory, const std::string& key, const std::string& value) {
    const std::string tempPath = JoinPath(dataDirectory, "temp.ini");
    const std::string settingsPath = JoinPath(dataDirectory, "config.ini");
    EnsureDirectory(dataDirectory);

    std::error_code ec;
    const bool exists = std::filesystem::exists(PathOf(settingsPath), ec);
    if (ec) throw FileError("exists", settingsPath, ec.message());

    const std::string keyLine = key + value + "\r\n";
    std::string content;
    if (exists) {
        std::ifstream in(PathOf(settingsPath), std::ios::binary);
        if (!in.is_open()) throw FileError("open", settingsPath, ErrnoText());
        bool found = false;
        std::string line;
        while (ReadLine(in, line)) {
            if (line.find(key) != std::string::npos) {
                content += keyLine;
                found = true;
            } else {
                content += line + "\r\n";
            }
        }
        if (in.bad()) throw FileError("read", settingsPath, ErrnoText());
        if (!found) content += keyLine;
    } else {
        content = keyLine;
    }

    // The new content is complete on disk before the rename replaces the old file, so a crash
    // leaves either the old settings or the new ones, never none.
    {
        std::ofstream out(PathOf(tempPath), std::ios::binary | std::ios::trunc);
        if (!out.is_open()) throw FileError("open", tempPath, ErrnoText());
        out << content;
        out.close();
        if (!out) throw FileError("write", tempPath, ErrnoText());
    }
    SyncFileToDisk(tempPath);
    ReplaceFile(tempPath, settingsPath);
}

void RemoveSettingsFile() {
    const std::string path = SettingsFilePath();
    std::error_code ec;
    std::filesystem::remove(PathOf(path), ec);
    if (ec) throw FileError("remove", path, ec.message());
}
