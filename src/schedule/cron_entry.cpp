#include "schedule/cron_entry.h"

#include "schedule/scheduled_task.h"

#include <cstdio>
#include <cstdlib>

namespace {

const char kEntryEnd[] = " start_task";

bool AllDigits(const std::string& text, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

int TwoDigits(const std::string& text, std::size_t from) {
    return (text[from] - '0') * 10 + (text[from + 1] - '0');
}

bool ParseStartTime(const std::string& text, int& hour, int& minute, int& second) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    if (!AllDigits(text, 0, 2) || !AllDigits(text, 3, 2) || !AllDigits(text, 6, 2)) return false;
    hour = TwoDigits(text, 0);
    minute = TwoDigits(text, 3);
    second = TwoDigits(text, 6);
    return hour < 24 && minute < 60 && second < 60;
}

bool IsDate(const std::string& text) {
    return text.size() == 10 && text[4] == '-' && text[7] == '-' && AllDigits(text, 0, 4) &&
           AllDigits(text, 5, 2) && AllDigits(text, 8, 2);
}

bool HasLineEnd(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// Single quotes for the shell. A '%' goes outside the quotes as "\%": cron turns a bare '%'
// into a line end and takes "\%" for '%', and outside the quotes the backslash can never be
// preceded by one of the text's own (which would stop cron from seeing it as an escape).
std::string CronShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else if (c == '%')
            quoted += "'\\%'";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

// The lines of a crontab, each with its line end (the last one may lack it).
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = (end == std::string::npos) ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::string WithoutLineEnd(const std::string& line) {
    return (!line.empty() && line.back() == '\n') ? line.substr(0, line.size() - 1) : line;
}

bool IsEntryLine(const std::string& line) {
    const std::string content = WithoutLineEnd(line);
    const std::size_t endSize = sizeof kEntryEnd - 1;
    return content.size() >= endSize && content.compare(content.size() - endSize, endSize, kEntryEnd) == 0;
}

bool IsMarkerLine(const std::string& line) {
    return WithoutLineEnd(line) == CronTaskMarker();
}

}  // namespace

std::string CronTaskMarker() {
    return std::string("# horolan task: ") + kScheduledTaskName;
}

std::optional<std::string> BuildCronEntry(const CronTaskRequest& request) {
    int hour = 0, minute = 0, second = 0;
    if (!ParseStartTime(request.startTime, hour, minute, second)) return std::nullopt;
    if (request.dayInterval < 1 || request.dayInterval > 32767) return std::nullopt;
    if (!IsDate(request.registrationDate) || request.executable.empty() || HasLineEnd(request.executable))
        return std::nullopt;

    // The guard needs a POSIX shell, and a crontab may set SHELL to any other: cron's shell only
    // runs env and /bin/sh with quoted words, and /bin/sh runs the guard. The program comes in
    // as $0 and its argument as $1, so no text of the user's is ever part of the script.
    // A program removed since (the package purged) ends the script quietly: no daily mail.
    // The session bus is looked for when the task runs, in the user's runtime folder, since the
    // address of the session that registered the task is gone after its logout.
    // Both dates are taken at UTC midnight, so their distance is a whole number of days
    // whatever daylight saving does to the local clock in between.
    std::string line = std::to_string(minute) + " " + std::to_string(hour) + " * * *";
    if (!request.environment.empty()) line += " /usr/bin/env";
    for (const auto& [name, value] : request.environment) {
        if (HasLineEnd(value)) return std::nullopt;
        line += " " + CronShellQuote(name + "=" + value);
    }
    line += " /bin/sh -c '[ -x \"$0\" ] || exit 0; bus=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/bus; "
            "[ -S \"$bus\" ] && export DBUS_SESSION_BUS_ADDRESS=unix:path=$bus; "
            "[ $(( ( $(date -u -d \"$(date +\\%F)\" +\\%s) - $(date -u -d " +
            request.registrationDate + " +\\%s) ) / 86400 \\% " + std::to_string(request.dayInterval) +
            " )) -eq 0 ] && sleep " + std::to_string(second) + " && exec \"$0\" \"$@\"' " +
            CronShellQuote(request.executable) + kEntryEnd;
    return line;
}

std::vector<std::pair<std::string, std::string>> CapturedSessionEnvironment() {
    std::vector<std::pair<std::string, std::string>> environment;
    for (const char* name : {"DISPLAY", "XAUTHORITY", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        if (const char* value = std::getenv(name)) environment.emplace_back(name, value);
    }
    return environment;
}

bool HasCronTask(const std::string& crontab) {
    const std::vector<std::string> lines = SplitLines(crontab);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (IsMarkerLine(lines[i]) && IsEntryLine(lines[i + 1])) return true;
    return false;
}

namespace {

// The whole number at `at` in `text`, up to `limit`.
std::optional<int> NumberAt(const std::string& text, std::size_t at, int limit) {
    int number = 0;
    std::size_t end = at;
    for (; end < text.size() && text[end] >= '0' && text[end] <= '9'; ++end) {
        number = number * 10 + (text[end] - '0');
        if (number > limit) return std::nullopt;
    }
    if (end == at) return std::nullopt;
    return number;
}

// The number that follows the first `before` in `text`.
std::optional<int> NumberAfter(const std::string& text, const std::string& before, int limit) {
    const std::size_t at = text.find(before);
    if (at == std::string::npos) return std::nullopt;
    return NumberAt(text, at + before.size(), limit);
}

}  // namespace

std::optional<TaskSchedule> ReadCronTaskSchedule(const std::string& crontab) {
    const std::vector<std::string> lines = SplitLines(crontab);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (!IsMarkerLine(lines[i]) || !IsEntryLine(lines[i + 1])) continue;
        const std::string entry = WithoutLineEnd(lines[i + 1]);
        const std::optional<int> minute = NumberAt(entry, 0, 59);
        const std::size_t hourAt = entry.find(' ') + 1;
        const std::optional<int> hour = hourAt > 0 ? NumberAt(entry, hourAt, 23) : std::nullopt;
        const std::optional<int> second = NumberAfter(entry, "&& sleep ", 59);
        const std::optional<int> days = NumberAfter(entry, " \\% ", 32767);
        if (!minute || !hour || !second || !days || *days < 1) return std::nullopt;
        char time[16];
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", *hour, *minute, *second);
        return TaskSchedule{time, *days};
    }
    return std::nullopt;
}

std::string RemoveCronTask(const std::string& crontab) {
    const std::vector<std::string> lines = SplitLines(crontab);
    std::string kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!IsMarkerLine(lines[i])) {
            kept += lines[i];
            continue;
        }
        // A marker left without its entry goes too; the line after it stays unless it is ours.
        if (i + 1 < lines.size() && IsEntryLine(lines[i + 1])) ++i;
    }
    return kept;
}

std::string AddCronTask(const std::string& crontab, const std::string& entry) {
    std::string text = RemoveCronTask(crontab);
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text + CronTaskMarker() + "\n" + entry + "\n";
}
