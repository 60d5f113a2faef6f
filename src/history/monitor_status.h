#pragma once
// The night's result as a monitoring system asks for it: one line in the monitoring plugins'
// form, a status word, a short text (UTF-8), "|" and the performance data, with the plugins'
// exit status. Read from the run history only.

#include "history/board_visits.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class MonitorState { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

// A threshold in the plugins' range syntax: "10" (alert outside 0..10), "10:" (below 10),
// "~:10" (above 10), "10:20" (outside), "@10:20" (inside). The text is kept for the
// performance data.
struct ThresholdRange {
    std::string text;
    double low = 0;
    double high = 0;
    bool lowUnbounded = false;
    bool highUnbounded = false;
    bool inside = false;
    bool Alerts(double value) const;
};
// Empty when `text` is not a range.
std::optional<ThresholdRange> ParseThresholdRange(std::string_view text);

struct StatusRules {
    // The number of boards the last unattended run did not set; any board by default.
    ThresholdRange failedBoards = *ParseThresholdRange("0");
    // The age of the last unattended run that set every board, seconds.
    ThresholdRange successAge = *ParseThresholdRange("172800");
    VisitRules visits;
};

// The plugins' default for the age: twice the daily task's interval.
std::string DefaultSuccessAgeRange(double intervalDays);

struct StatusReport {
    MonitorState state = MonitorState::Unknown;
    std::string line;  // with its line end
    int ExitStatus() const { return static_cast<int>(state); }
};

// The status of the history at `historyPath` at `now` (epoch seconds), never writing it.
StatusReport HistoryStatus(const std::string& historyPath, std::int64_t now, const StatusRules& rules);
// The line of an UNKNOWN status for a reason (a bad argument, an unreadable file).
StatusReport UnknownStatus(const std::string& reason);
