#include "schedule/settings_file.h"

#include "store/cp1251.h"
#include "store/file_error.h"
#include "store/file_read.h"
#include "store/file_replace.h"
#include "store/program_directory.h"

#include <filesystem>
#include <fstream>
#include <locale>
#include <optional>
#include <sstream>
#include <string_view>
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

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Where the value starts in a line of the setting: the name first (after blanks), then blanks
// and "=". A name inside another ("MaxParallel=") or after other text ("#Parallel=") is not it.
std::optional<std::size_t> ParallelValueAt(std::string_view line) {
    constexpr std::string_view kName = "Parallel";
    std::size_t pos = 0;
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (line.substr(pos, kName.size()) != kName) return std::nullopt;
    pos += kName.size();
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos < line.size() && line[pos] == '=') return pos + 1;
    return std::nullopt;
}

// The decimal digits of `text` as a number, or nothing when it holds anything else or exceeds `limit`.
std::optional<int> WholeNumberUpTo(std::string_view text, int limit) {
    if (text.empty()) return std::nullopt;
    long long number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
        if (number > limit) return std::nullopt;
    }
    return static_cast<int>(number);
}

}  // namespace

std::string SettingsFilePath() {
    return JoinPath(DataDirectory(), "config.ini");
}

std::string ReadStartTime(const std::string& path, std::string current) {
    return ReadValue(path, "Time=", current);
}

ParallelSetting ReadParallel(const std::string& path, int fallback) {
    std::ifstream in(PathOf(path), std::ios::binary);
    std::string line;
    std::string lastLine;
    std::size_t valueAt = 0;
    int number = 0;
    int lastNumber = 0;
    while (ReadLine(in, line)) {
        ++number;
        if (const std::optional<std::size_t> at = ParallelValueAt(line)) {
            lastLine = line;
            valueAt = *at;
            lastNumber = number;
        }
    }
    if (lastNumber == 0) return ParallelSetting{fallback, std::string()};
    const std::string_view value = TrimBlanks(std::string_view(lastLine).substr(valueAt));
    if (const std::optional<int> boards = WholeNumberUpTo(value, kParallelSettingLimit); boards && *boards >= 1)
        return ParallelSetting{*boards, std::string()};
    return ParallelSetting{
        fallback, Cp1251("Файл ") + Utf8ToCp1251Replacing(path) + Cp1251(", строка ") + std::to_string(lastNumber) +
                      Cp1251(" «") + lastLine + Cp1251("»: число узлов одновременно должно быть целым от 1 до ") +
                      std::to_string(kParallelSettingLimit) + Cp1251(", используется ") + std::to_string(fallback) + "\n"};
}

void WriteSetting(std::string key, std::string value) {
    WriteSettingIn(DataDirectory(), key, value);
}

void WriteSettingIn(const std::string& dataDirectory, const std::string& key, const std::string& value) {
    const std::string settingsPath = JoinPath(dataDirectory, "config.ini");
    EnsureDirectory(dataDirectory);

    const std::string keyLine = key + value + "\r\n";
    std::string old;
    std::string content;
    if (ReadExistingFile(settingsPath, old)) {
        bool found = false;
        // The lines as the readers above see them, so that every other line keeps its text.
        std::istringstream in(old);
        std::string line;
        while (ReadLine(in, line)) {
            if (line.find(key) != std::string::npos) {
                content += keyLine;
                found = true;
            } else {
                content += line + "\r\n";
            }
        }
        if (!found) content += keyLine;
    } else {
        content = keyLine;
    }
    // A temporary file of its own, never one that stands there already (a link would be
    // followed), complete on disk before it replaces the old file: two copies of the program
    // writing at once do not meet, and a crash leaves the old settings or the new ones.
    WriteFileAtomically(settingsPath, content);
}

void RemoveSettingsFile() {
    const std::string path = SettingsFilePath();
    std::error_code ec;
    std::filesystem::remove(PathOf(path), ec);
    if (ec) throw FileError("remove", path, ec.message());
}

bool ReadMeasureBeforeSync(const std::string& path) {
    static const std::string_view kKey = "MeasureBeforeSync=";
    std::ifstream in(PathOf(path), std::ios::binary);
    std::string line;
    bool on = false;
    while (ReadLine(in, line)) {
        const std::string_view text = TrimBlanks(line);
        if (text.substr(0, kKey.size()) == kKey) on = TrimBlanks(text.substr(kKey.size())) == "1";
    }
    return on;
}

namespace {

// The value of the last line of the file at `path` that starts with `name` and "=", blanks
// around the value left out; empty when there is none.
std::optional<std::string> LastValue(const std::string& path, std::string_view name) {
    std::ifstream in(PathOf(path), std::ios::binary);
    std::string line;
    std::optional<std::string> value;
    while (ReadLine(in, line)) {
        const std::string_view text = TrimBlanks(line);
        if (text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == '=')
            value = std::string(TrimBlanks(text.substr(name.size() + 1)));
    }
    return value;
}

// A number above 0 with an optional decimal point or comma, as people write it.
std::optional<double> PositiveNumber(std::string text) {
    for (char& c : text)
        if (c == ',') c = '.';
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double number = 0;
    if (!(in >> number) || !in.eof() || number <= 0) return std::nullopt;
    return number;
}

}  // namespace

std::string ReadMetricsFile(const std::string& path) {
    return LastValue(path, "MetricsFile").value_or(std::string());
}

bool ReadMetricsPerBoard(const std::string& path) {
    return LastValue(path, "MetricsPerBoard") == std::optional<std::string>("1");
}

VisitSettings ReadVisitSettings(const std::string& path, VisitSettings current) {
    if (const std::optional<std::string> value = LastValue(path, "VisitDriftTolerance"))
        if (const std::optional<double> number = PositiveNumber(*value)) current.driftTolerance = *number;
    if (const std::optional<std::string> value = LastValue(path, "VisitDriftRate"))
        if (const std::optional<double> number = PositiveNumber(*value)) current.driftRatePpm = *number;
    return current;
}

std::string ReadNtpServers(const std::string& path) {
    return LastValue(path, "NtpServers").value_or(std::string());
}
