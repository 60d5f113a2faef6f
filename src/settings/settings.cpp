#include "settings/settings.h"

#include "operations/board_loop.h"
#include "operations/runs.h"
#include "store/cp1251.h"
#include "store/file_error.h"
#include "store/file_read.h"
#include "store/file_replace.h"
#include "store/program_directory.h"

#include <filesystem>
#include <fstream>
#include <locale>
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

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The value of a line that starts with `name` and "=" once the line's blanks around it are left
// out, blanks around the value left out too; nothing for any other line.
std::optional<std::string_view> ValueOf(std::string_view line, std::string_view name) {
    const std::string_view text = TrimBlanks(line);
    if (text.size() <= name.size() || text.substr(0, name.size()) != name || text[name.size()] != '=')
        return std::nullopt;
    return TrimBlanks(text.substr(name.size() + 1));
}

// Where the value starts in a "Parallel" line: the name first (after blanks), then blanks and "=".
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

// The decimal digits of `text` as a number from 1 to the most boards the run engine takes at
// once, or nothing.
std::optional<int> ParallelNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    long long number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
        if (number > kMaxParallel) return std::nullopt;
    }
    if (number < 1) return std::nullopt;
    return static_cast<int>(number);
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

// The last line of each key as found in one pass over the file.
struct LastLines {
    std::optional<std::string> startTime;
    std::string parallelLine;
    std::size_t parallelValueAt = 0;
    int parallelLineNumber = 0;  // 0: none
    std::optional<std::string> measureBeforeSync;
    std::optional<std::string> metricsFile;
    std::optional<std::string> metricsPerBoard;
    std::optional<std::string> visitDriftTolerance;
    std::optional<std::string> visitDriftRate;
    std::optional<std::string> ntpServers;
};

void Take(std::optional<std::string>& last, std::string_view line, std::string_view name) {
    if (const std::optional<std::string_view> value = ValueOf(line, name)) last = std::string(*value);
}

LastLines ReadLastLines(const std::string& path) {
    LastLines last;
    std::ifstream in(PathOf(path), std::ios::binary);
    std::string line;
    int number = 0;
    while (ReadLine(in, line)) {
        ++number;
        // "Time=" anywhere in the line, as the line the program writes is found again.
        if (const std::size_t at = line.find(kStartTimeKey); at != std::string::npos)
            last.startTime = line.substr(at + std::string_view(kStartTimeKey).size());
        if (const std::optional<std::size_t> at = ParallelValueAt(line)) {
            last.parallelLine = line;
            last.parallelValueAt = *at;
            last.parallelLineNumber = number;
        }
        Take(last.measureBeforeSync, line, "MeasureBeforeSync");
        Take(last.metricsFile, line, "MetricsFile");
        Take(last.metricsPerBoard, line, "MetricsPerBoard");
        Take(last.visitDriftTolerance, line, "VisitDriftTolerance");
        Take(last.visitDriftRate, line, "VisitDriftRate");
        Take(last.ntpServers, line, "NtpServers");
    }
    return last;
}

}  // namespace

std::string SettingsFilePath() {
    return JoinPath(DataDirectory(), "config.ini");
}

Settings ReadSettings(const std::string& path) {
    const LastLines last = ReadLastLines(path);
    Settings settings;
    settings.startTime = last.startTime;
    settings.parallel = kDefaultParallel;
    if (last.parallelLineNumber != 0) {
        const std::string_view value = TrimBlanks(std::string_view(last.parallelLine).substr(last.parallelValueAt));
        if (const std::optional<int> boards = ParallelNumber(value)) {
            settings.parallel = *boards;
        } else {
            settings.parallelProblem = Cp1251("Файл ") + Utf8ToCp1251Replacing(path) + Cp1251(", строка ") +
                                       std::to_string(last.parallelLineNumber) + Cp1251(" «") + last.parallelLine +
                                       Cp1251("»: число узлов одновременно должно быть целым от 1 до ") +
                                       std::to_string(kMaxParallel) + Cp1251(", используется ") +
                                       std::to_string(kDefaultParallel) + "\n";
        }
    }
    settings.measureBeforeSync = last.measureBeforeSync == "1";
    settings.metricsFile = last.metricsFile.value_or(std::string());
    settings.metricsPerBoard = last.metricsPerBoard == "1";
    if (last.visitDriftTolerance) settings.visitDriftTolerance = PositiveNumber(*last.visitDriftTolerance);
    if (last.visitDriftRate) settings.visitDriftRatePpm = PositiveNumber(*last.visitDriftRate);
    settings.ntpServers = last.ntpServers.value_or(std::string());
    return settings;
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
