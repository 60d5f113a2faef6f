#pragma once
// The settings file data/config.ini: lines of "Name=value", read in one pass into one Settings
// value, and the writer that replaces one key's lines.

#include <optional>
#include <string>

std::string SettingsFilePath();

// What the settings file says; a key without its line keeps the value given here.
struct Settings {
    // "Time=": the daily task's start time as the auto-start dialog wrote it, the rest of the
    // last line holding the text "Time=" anywhere, after its first "Time=".
    std::optional<std::string> startTime;
    // "Parallel=": the number of boards a run talks to at once, a whole number from 1 to the
    // run engine's most; the engine's default when there is no line or its value cannot be used
    // (ReadSettings always fills it).
    int parallel = 0;
    // When the last "Parallel=" line could not be used: a log line (Windows-1251, with its line
    // end) naming the file, the line and the number used instead.
    std::string parallelProblem;
    // "MeasureBeforeSync=1": the unattended run measures its boards precisely before it sets them.
    bool measureBeforeSync = false;
    // "MetricsFile=": the file the metrics are written to after every run, as the platform's path
    // text; empty: none.
    std::string metricsFile;
    // "MetricsPerBoard=1": the metrics file has a series per board as well. Off by default: a site
    // of thousands of boards would flood a collector.
    bool metricsPerBoard = false;
    // "VisitDriftTolerance=" (seconds a board may be off when the next run comes) and
    // "VisitDriftRate=" (the drift, in ppm, no healthy clock crystal reaches): numbers above 0,
    // with a decimal point or comma; nothing when the last line's value is none.
    std::optional<double> visitDriftTolerance;
    std::optional<double> visitDriftRatePpm;
    // "NtpServers=": the site's NTP servers as written; empty: the computer's clock is the
    // reference.
    std::string ntpServers;
};

// The settings of the file at `path`; the defaults when it is missing or unreadable. Every key
// but "Time=" is found by its last line that starts with its name and "=" (blanks around the
// line and the value left out; "Parallel" may also have blanks before its "="), so that a name
// inside another ("MaxParallel=") or after other text ("#Parallel=") is not it.
Settings ReadSettings(const std::string& path);

// The keys the program writes.
inline constexpr const char* kStartTimeKey = "Time=";
inline constexpr const char* kNtpServersKey = "NtpServers=";

// Replaces every line containing `key` with key+value (appends it when none does), keeping the
// other lines, through a temporary file of a unique name beside it, made for the owner alone,
// and a replacing rename. Throws FileError.
void WriteSetting(std::string key, std::string value);
// The same on an explicit data directory (tests).
void WriteSettingIn(const std::string& dataDirectory, const std::string& key, const std::string& value);

// Removes the settings file; a missing file is no error. Throws FileError("remove", path).
void RemoveSettingsFile();
