/*
 * Judges the run history for a monitoring system and answers with a state and one line of text
 * followed by performance data. HistoryStatus reads the last unattended run, the last complete
 * one, the measured differences and the boards that need a visit, and raises the state from OK as
 * it finds trouble. The limits come in as ThresholdRange values, which ParseThresholdRange makes
 * from text and Alerts applies. A history that does not exist, holds no unattended run or raises
 * HistoryError gives UNKNOWN.
 */
#include "history/monitor_status.h"

#include "history/history_text.h"
#include "store/program_directory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

const char* StateWord(MonitorState state) {
    switch (state) {
    case MonitorState::Ok: return "OK";
    case MonitorState::Warning: return "WARNING";
    case MonitorState::Critical: return "CRITICAL";
    case MonitorState::Unknown: return "UNKNOWN";
    }
    // Reached only by a value outside the enumeration.
    return "UNKNOWN";
}

std::optional<double> NumberOf(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // strtod needs a terminated string, which a view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // The whole text must be the number, so "5x" is refused; the finite test refuses "inf", "nan"
    // and values too large, such as "1e999".
    if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A number for the performance data: no exponent, no needless decimals, a decimal point.
std::string PerfNumber(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string result = text;
    // Three decimals are always printed first, so the zeros removed are decimals and never those
    // of the whole part: 2.500 becomes "2.5", and 100.000 becomes "100." and then "100".
    result.erase(result.find_last_not_of('0') + 1);
    if (result.back() == '.') result.pop_back();
    return result;
}

// The fields are value, warning range, critical range, minimum and maximum; the minimum is 0 and
// the maximum stays empty. A count of 2 with the warning range "0" gives "failed=2;0;;0;".
std::string Perf(const char* label, double value, const char* unit, const std::string& warn, const std::string& crit) {
    return std::string(label) + "=" + PerfNumber(value) + unit + ";" + warn + ";" + crit + ";0;";
}

// The age as people say it: "5 ч", "3 сут".
std::string AgeText(std::int64_t seconds) {
    if (seconds < 3600) return std::to_string(seconds / 60) + " мин";
    // Hours are kept up to two days, and each division rounds down: 172799 seconds is "47 ч",
    // 172800 is "2 сут".
    if (seconds < 2 * 86400) return std::to_string(seconds / 3600) + " ч";
    return std::to_string(seconds / 86400) + " сут";
}

// The largest difference measured among a run's boards, seconds, when any was.
std::optional<double> LargestDifference(HistoryStore& store, std::int64_t run) {
    // Stays empty when no check holds a reading, which differs from a measured 0. Sizes are
    // compared without sign: -5 and 2.5 give 5.
    std::optional<double> largest;
    for (const StoredResult& result : store.RunResults(run)) {
        if (!result.check) continue;
        const StoredPass& check = *result.check;
        std::optional<double> difference;
        if (check.outcome == BoardOutcome::Measured && check.precise) difference = check.precise->micros / 1e6;
        else if (check.outcome == BoardOutcome::Checked && check.difference) difference = static_cast<double>(*check.difference);
        if (difference) largest = std::max(largest.value_or(0.0), std::fabs(*difference));
    }
    return largest;
}

}  // namespace

bool ThresholdRange::Alerts(double value) const {
    // Both bounds belong to the range: "0:10" does not alert at 10 but does at 10.5, and "@0:10"
    // does the reverse.
    const bool within = (lowUnbounded || value >= low) && (highUnbounded || value <= high);
    return inside ? within : !within;
}

std::optional<ThresholdRange> ParseThresholdRange(std::string_view text) {
    ThresholdRange range;
    // Kept as written, with its "@", because the performance data repeats it.
    range.text = std::string(text);
    if (!text.empty() && text.front() == '@') {
        range.inside = true;
        text.remove_prefix(1);
    }
    const std::size_t colon = text.find(':');
    // Without a colon the text is the upper bound alone, and the lower one keeps its default.
    if (colon == std::string_view::npos) {
        const std::optional<double> high = NumberOf(text);
        if (!high) return std::nullopt;
        range.high = *high;
    } else {
        const std::string_view low = text.substr(0, colon), high = text.substr(colon + 1);
        if (low.empty() && high.empty()) return std::nullopt;
        // "~:5" has no lower bound, while ":5" keeps the default one; "10:" has no upper bound,
        // and ":" alone was refused above.
        if (low == "~") {
            range.lowUnbounded = true;
        } else if (!low.empty()) {
            const std::optional<double> value = NumberOf(low);
            if (!value) return std::nullopt;
            range.low = *value;
        }
        if (high.empty()) {
            range.highUnbounded = true;
        } else {
            const std::optional<double> value = NumberOf(high);
            if (!value) return std::nullopt;
            range.high = *value;
        }
    }
    // Bounds in the wrong order, such as "5:3", are refused; equal ones are allowed.
    if (!range.lowUnbounded && !range.highUnbounded && range.low > range.high) return std::nullopt;
    return range;
}

std::string DefaultSuccessAgeRange(double intervalDays) {
    // Twice the interval in whole seconds, without a colon, so it reads as an upper bound: one day
    // gives "172800".
    return PerfNumber(std::round(2 * intervalDays * 86400));
}

StatusReport UnknownStatus(const std::string& reason) {
    return StatusReport{MonitorState::Unknown, std::string("UNKNOWN - ") + reason + "\n"};
}

StatusReport HistoryStatus(const std::string& historyPath, std::int64_t now, const StatusRules& rules) {
    std::error_code missing;
    // Only a definite answer that the path does not exist ends here; when the query itself fails,
    // opening the store decides.
    if (!std::filesystem::exists(PathOf(historyPath), missing) && !missing)
        return UnknownStatus("истории запусков ещё нет (" + historyPath + ")");
    try {
        HistoryStore store(historyPath, HistoryStore::Mode::AsIs);
        const std::optional<RunSummary> last = store.LastRun(RunKind::Unattended);
        if (!last) return UnknownStatus("автоматических запусков в истории ещё нет");
        const std::optional<RunSummary> success = store.LastCompleteRun(RunKind::Unattended);
        // Everything tried and not set counts, stopped boards included, so this can exceed the
        // "failed" state of the metrics file.
        const int failed = std::max(0, last->tried - last->set);
        // The difference measured before the night's setting, by the precise check recorded just
        // before it, or by the run itself.
        std::optional<double> difference = LargestDifference(store, last->id);
        const std::vector<RunSummary> runs = store.Runs();
        // The entry after a run in this list is the one recorded before it. The bound leaves out
        // the oldest run, which has none, and adding 1 to the index keeps an empty list from
        // wrapping round.
        for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
            if (runs[i].id != last->id) continue;
            if (runs[i + 1].kind == RunKind::PreciseCheck)
                if (const std::optional<double> before = LargestDifference(store, runs[i + 1].id))
                    difference = std::max(difference.value_or(0.0), *before);
            break;
        }
        const std::size_t visits = BoardsNeedingVisit(store, rules.visits).size();

        MonitorState state = MonitorState::Ok;
        std::string text = "автоматический запуск " + DateTimeText(last->started) + ": ";
        // A missing exit status counts as 0. A run that ended with an error but set at least one
        // board is judged by the failedBoards range instead.
        const bool failedOutright = last->exitStatus.value_or(0) != 0 && last->set == 0;
        if (failedOutright) {
            state = MonitorState::Critical;
            text += last->tried == 0 ? "не выполнен" : "время не установлено ни на одном из " + std::to_string(last->tried) + " узлов";
        } else {
            text += "установлено " + std::to_string(last->set) + " из " + std::to_string(last->tried);
            if (rules.failedBoards.Alerts(failed)) state = MonitorState::Warning;
        }
        // An end later than `now`, possible after the clock was set back, counts as age 0. The 0
        // used when there is no success is never shown.
        const std::int64_t age = success ? std::max<std::int64_t>(0, now - success->ended) : 0;
        if (!success) {
            state = MonitorState::Critical;
            text += "; успешных автоматических запусков в истории нет";
        } else if (rules.successAge.Alerts(static_cast<double>(age))) {
            // Overrides a warning from the failed boards. The text gives the start of that run,
            // while the age counts from its end.
            state = MonitorState::Critical;
            text += "; последний успешный " + DateTimeText(success->started) + ", " + AgeText(age) + " назад";
        }
        if (visits > 0) {
            // Raises only OK, so a critical state found above is not lowered to a warning.
            if (state == MonitorState::Ok) state = MonitorState::Warning;
            text += "; узлов требуют выезда: " + std::to_string(visits);
        }

        std::string perf = Perf("tried", last->tried, "", "", "") + " " + Perf("set", last->set, "", "", "") + " " +
                           Perf("failed", failed, "", rules.failedBoards.text, "");
        // Age and difference are left out when unknown, since a 0 would read as a measurement.
        if (success) perf += " " + Perf("last_success_age", static_cast<double>(age), "s", "", rules.successAge.text);
        if (difference) perf += " " + Perf("max_difference", *difference, "s", "", "");
        // The warning range "0" states the same rule as the state above: one board or more warns.
        perf += " " + Perf("visit", static_cast<double>(visits), "", "0", "");
        return StatusReport{state, std::string(StateWord(state)) + " - " + text + " | " + perf + "\n"};
    } catch (const HistoryError& error) {
        return UnknownStatus(std::string("история запусков ") + historyPath + " не прочитана: " + error.what());
    }
}
