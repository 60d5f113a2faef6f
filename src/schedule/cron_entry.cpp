#include "schedule/cron_entry.h"

#include "schedule/scheduled_task.h"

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
    // Both dates are taken at UTC midnight, so their distance is a whole number of days
    // whatever daylight saving does to the local clock in between.
    std::string line = std::to_string(minute) + " " + std::to_string(hour) + " * * *";
    if (!request.environment.empty()) line += " /usr/bin/env";
    for (const auto& [name, value] : request.environment) {
        if (HasLineEnd(value)) return std::nullopt;
        line += " " + CronShellQuote(name + "=" + value);
    }
    line += " /bin/sh -c '[ $(( ( $(date -u -d \"$(date +\\%F)\" +\\%s) - $(date -u -d " +
            request.registrationDate + " +\\%s) ) / 86400 \\% " + std::to_string(request.dayInterval) +
            " )) -eq 0 ] && sleep " + std::to_string(second) + " && exec \"$0\" \"$@\"' " +
            CronShellQuote(request.executable) + kEntryEnd;
    return line;
}

std::vector<std::pair<std::string, std::string>> CapturedSessionEnvironment() {
    std::vector<std::pair<std::string, std::string>> environment;
    for (const char* name : {"DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME",
                             "XDG_DATA_HOME"}) {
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
