/*
 * Turns the command line into the rules by which the run history is judged, and returns the report
 * on that history. Settings and history come from the folder given on the command line, else from
 * the program's own. The first option that cannot be parsed ends the check with an unknown status
 * that carries the usage text, before either file is read.
 */
#include "app/status_check.h"

#include "app/command_line.h"
#include "app/run_settings.h"
#include "schedule/scheduled_task.h"
#include "store/program_directory.h"

#include <optional>
#include <string>

namespace {

const char* const kStatusUsage = "; использование: horolan --status [-w ДИАПАЗОН] [-c ДИАПАЗОН] [--data ПАПКА]";

}  // namespace

StatusReport RunStatusCheck(int argc, const char* const* argv, std::int64_t now) {
    const StatusOptions options = StatusOptionsOf(argc, argv);
    if (!options.error.empty()) return UnknownStatus(options.error + kStatusUsage);
    StatusRules rules;
    if (!options.warning.empty()) {
        const std::optional<ThresholdRange> range = ParseThresholdRange(options.warning);
        if (!range) return UnknownStatus("неверный диапазон -w «" + options.warning + "»" + kStatusUsage);
        rules.failedBoards = *range;
    }
    // Another user's folder (a monitoring agent's own account) has no daily task this user
    // could ask about: there, and without a task, the interval is a day.
    std::optional<double> taskDays;
    if (options.dataDirectory.empty())
        if (const std::optional<TaskSchedule> task = RegisteredTaskSchedule()) taskDays = task->dayInterval;
    // A task that runs every 7 days gives the default range for 7, no known task that for 1. The
    // default is text too, so it passes through the same parser as a typed range.
    const std::string critical = options.critical.empty() ? DefaultSuccessAgeRange(taskDays.value_or(1)) : options.critical;
    const std::optional<ThresholdRange> age = ParseThresholdRange(critical);
    if (!age) return UnknownStatus("неверный диапазон -c «" + critical + "»" + kStatusUsage);
    rules.successAge = *age;
    const std::string data = options.dataDirectory.empty() ? DataDirectory() : options.dataDirectory;
    // taskDays goes on possibly empty: the fallback of one day above serves the age range only.
    rules.visits = VisitRulesOf(ReadSettings(JoinPath(data, "config.ini")), taskDays);
    return HistoryStatus(JoinPath(data, "history.db"), now, rules);
}
