#pragma once
// The settings file data/config.ini: the line "Time=" with the daily start time, and the line
// "Parallel=" with the number of boards a run talks to at once.

#include <string>

std::string SettingsFilePath();

// The value after the last "Time=" found anywhere in a line of the file at `path`, or
// `current` when the file is missing, unreadable or has no such line.
std::string ReadStartTime(const std::string& path, std::string current);

// The line "Parallel=" as read: the number of boards a run talks to at once, and, when the
// file's value could not be used, a log line (Windows-1251, with its line end) naming the line
// and the number used instead.
struct ParallelSetting {
    int boards = 0;
    std::string problem;
};

// The number of the last line of the file at `path` that starts with "Parallel=", blanks around
// the name, the "=" and the value left out. `fallback` when the file is missing or has no such
// line (no problem then), or when the value is not a whole number from 1 to
// kParallelSettingLimit, the most the run engine takes (a problem).
inline constexpr int kParallelSettingLimit = 1024;
ParallelSetting ReadParallel(const std::string& path, int fallback);

// Whether the unattended run measures its boards precisely before it sets them: the last line
// of the file at `path` that starts with "MeasureBeforeSync=" says "1" (blanks around it left
// out). Off when the file is missing or has no such line.
bool ReadMeasureBeforeSync(const std::string& path);

// The file the metrics are written to after every run: the value of the last line of the file
// at `path` that starts with "MetricsFile=" (blanks around it left out), as the platform's
// path text; empty (no metrics file) when the file is missing or has no such line.
std::string ReadMetricsFile(const std::string& path);

// Whether the metrics file has a series per board as well: the last line of the file at `path`
// that starts with "MetricsPerBoard=" says "1" (blanks around the value left out). Off when the
// file is missing or has no such line: a site of thousands of boards would flood a collector.
bool ReadMetricsPerBoard(const std::string& path);

// The settings of the boards that need a visit: the last lines of the file at `path` that
// start with "VisitDriftTolerance=" (seconds a board may be off when the next run comes) and
// "VisitDriftRate=" (the drift, in ppm, no healthy clock crystal reaches), blanks around the
// value left out. A missing line, or a value that is no number above 0, leaves `current`'s.
struct VisitSettings {
    double driftTolerance = 0;
    double driftRatePpm = 0;
};
VisitSettings ReadVisitSettings(const std::string& path, VisitSettings current);
// The site's NTP servers: the value of the last line of the file at `path` that starts with
// "NtpServers=" (blanks around it left out), as written. Empty when the file is missing or has
// no such line: the computer's clock is then the reference.
std::string ReadNtpServers(const std::string& path);
inline constexpr const char* kNtpServersKey = "NtpServers=";

// Replaces every line containing `key` with key+value (appends it when none does), keeping the
// other lines, through a temporary file of a unique name beside it, made for the owner alone,
// and a replacing rename. Throws FileError.
void WriteSetting(std::string key, std::string value);
// The same on an explicit data directory (tests).
void WriteSettingIn(const std::string& dataDirectory, const std::string& key, const std::string& value);

// Removes the settings file; a missing file is no error. Throws FileError("remove", path).
void RemoveSettingsFile();
