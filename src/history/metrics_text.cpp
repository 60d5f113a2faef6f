/*
 * Turns the run history into one text of gauge metrics. MetricsText works in two stages: it first
 * gathers, for each kind of run, the last run, the last complete run and the counts of boards by
 * state, then writes the metrics one after another into a single string. Header opens a metric and
 * its samples must follow before the next Header, because the format keeps the lines of one metric
 * together. Group, board and address texts come from the store in Windows-1251, so they pass
 * through Cp1251ToUtf8 and then MetricLabelValue before they become labels.
 */
#include "history/metrics_text.h"

#include "store/cp1251.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace {

struct KindLabel {
    RunKind kind;
    const char* label;
};

// The order here is the order of the samples within each metric that has a kind label.
const KindLabel kKinds[] = {
    {RunKind::Unattended, "unattended"},
    {RunKind::Sync, "sync"},
    {RunKind::Check, "check"},
    {RunKind::PreciseCheck, "precise"},
};

// This choice decides both which pass of a board is judged and which word names the good state;
// kinds not listed here are treated as checks.
bool Synchronises(RunKind kind) {
    return kind == RunKind::Unattended || kind == RunKind::Sync;
}

// How many of a run's boards ended in each state, in the order the file lists them.
using StateCounts = std::vector<std::pair<const char*, long long>>;

// A board's state in a run: for a synchronisation "set", "stopped" or "failed"; for a check
// "checked", "stopped" or "failed".
std::size_t StateOf(RunKind kind, const BoardRunRecord& board) {
    // The number returned is a position in the list EmptyCounts makes: 0 done, 1 stopped, 2
    // failed. The two functions must keep the same order, since callers index with it directly.
    const std::optional<BoardResult>& pass = Synchronises(kind) ? board.sync : board.check;
    if (pass && pass->outcome == BoardOutcome::Stopped) return 1;
    // A board the run kept no pass for counts as failed, not as stopped.
    if (!pass) return 2;
    // A synchronisation counts as done with either RTC outcome; Succeeded decides only for checks.
    const bool done = Synchronises(kind) ? pass->outcome == BoardOutcome::RtcWritten || pass->outcome == BoardOutcome::RtcNotWritten
                                         : Succeeded(pass->outcome);
    return done ? 0 : 2;
}

// Every state starts at zero, so a state that no board ended in is still written, with the value
// 0.
StateCounts EmptyCounts(RunKind kind) {
    return {{Synchronises(kind) ? "set" : "checked", 0}, {"stopped", 0}, {"failed", 0}};
}

void Header(std::string& out, const char* name, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
}

// For whole numbers only; a bool passed as the value comes out as 1 or 0. Fractions are written
// through Seconds instead.
void Sample(std::string& out, const char* name, const std::string& labels, long long value) {
    out += std::string(name) + "{" + labels + "} " + std::to_string(value) + "\n";
}

// Microseconds as seconds with all their digits, in the C form whatever the locale.
std::string Seconds(std::int64_t micros) {
    char text[32];
    // The sign is written apart because integer division loses it below one second: -500000 gives
    // "-" and 0 and 500000, so "-0.500000". The padding to six digits keeps 1000005 as "1.000005".
    std::snprintf(text, sizeof text, "%s%lld.%06lld", micros < 0 ? "-" : "", std::llabs(micros) / 1'000'000LL,
                  std::llabs(micros) % 1'000'000LL);
    return text;
}

std::string KindLabels(const char* kind) {
    return std::string("kind=\"") + kind + "\"";
}

// What the first stage of MetricsText gathers for one kind. Without `last` the kind has never run,
// and its counts are zeros that are not written.
struct KindFacts {
    const char* label;
    std::optional<RunSummary> last;
    std::optional<RunSummary> success;
    StateCounts states;
};

// A board's labels: its group, name and address, UTF-8.
std::string BoardLabels(const BoardIdentity& board) {
    return "group=\"" + MetricLabelValue(Cp1251ToUtf8(board.group)) + "\",board=\"" + MetricLabelValue(Cp1251ToUtf8(board.name)) +
           "\",address=\"" + MetricLabelValue(Cp1251ToUtf8(board.ip)) + "\"";
}

// Whether a board's latest result reached it: no pass of its places failed.
bool Reached(const LatestBoardResult& board) {
    // A missing pass and a stopped one are not failures here, so a board with nothing but stopped
    // passes counts as reached. An empty list of places would too, which is why BoardSeries leaves
    // such boards out.
    const auto failed = [](const std::optional<BoardResult>& pass) {
        return pass && pass->outcome != BoardOutcome::Stopped && !Succeeded(pass->outcome);
    };
    return std::none_of(board.places.begin(), board.places.end(),
                        [&](const BoardRunRecord& place) { return failed(place.sync) || failed(place.check); });
}

// The difference (the computer's time less the board's) its latest result read, microseconds.
std::optional<std::int64_t> DifferenceRead(const LatestBoardResult& board) {
    // Goes from the last place back and takes the first check that holds a reading, so a later
    // place wins over an earlier one. A precise check gives microseconds as they are; a plain one
    // gives whole seconds, so computer 100 and board 95 give 5000000.
    for (auto place = board.places.rbegin(); place != board.places.rend(); ++place) {
        const std::optional<BoardResult>& check = place->check;
        if (!check) continue;
        if (check->outcome == BoardOutcome::Measured && check->precise) return check->precise->micros;
        if (check->outcome == BoardOutcome::Checked) return (check->computerTime - check->boardTime) * 1'000'000;
    }
    return std::nullopt;
}

void BoardSeries(std::string& out, HistoryStore& store) {
    const std::vector<LatestBoardResult> latest = store.LatestResults();
    Header(out, "horolan_board_last_success", "Whether the latest run that reached each board found it well (1) or not (0).");
    for (const LatestBoardResult& board : latest)
        if (!board.places.empty()) Sample(out, "horolan_board_last_success", BoardLabels(board.board), Reached(board));
    Header(out, "horolan_board_difference_seconds",
           "The computer's time less each board's, as the latest run that read the board's clock found it, seconds.");
    // A board without a reading gets no sample, since 0 would say that its clock agrees exactly.
    for (const LatestBoardResult& board : latest)
        if (const std::optional<std::int64_t> micros = DifferenceRead(board))
            out += "horolan_board_difference_seconds{" + BoardLabels(board.board) + "} " + Seconds(*micros) + "\n";
}

}  // namespace

std::string MetricLabelValue(const std::string& utf8) {
    std::string escaped;
    // Going byte by byte is sound in UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above and cannot equal one of the three escaped characters. The text a"b becomes a\"b.
    for (const char c : utf8) {
        if (c == '\\') escaped += "\\\\";
        else if (c == '"') escaped += "\\\"";
        else if (c == '\n') escaped += "\\n";
        else escaped += c;
    }
    return escaped;
}

std::string MetricsText(HistoryStore& store, std::optional<std::size_t> boardsNeedingVisit, bool perBoard) {
    std::vector<KindFacts> kinds;
    // The last unattended run's boards by group, groups in the order of their first board.
    std::vector<std::pair<std::string, StateCounts>> groups;
    for (const KindLabel& kind : kKinds) {
        // The last complete run may be an older run than the last one, or absent while the last
        // one exists; the two are compared by id further down.
        KindFacts facts{kind.label, store.LastRun(kind.kind), store.LastCompleteRun(kind.kind), EmptyCounts(kind.kind)};
        if (facts.last) {
            // Finds a group's position in `groups` by its name as stored; the vector itself keeps
            // the order of first appearance, which a map would lose.
            std::map<std::string, std::size_t> groupPlaces;
            for (const BoardRunRecord& board : store.RunBoards(facts.last->id)) {
                const std::size_t state = StateOf(kind.kind, board);
                ++facts.states[state].second;
                if (kind.kind != RunKind::Unattended) continue;
                // The size before growing is the position a new group will take; for a known group
                // emplace changes nothing and returns the old position. Boards of groups A, B, A
                // give 0, 1, 0.
                const auto [place, added] = groupPlaces.emplace(board.group, groups.size());
                if (added) groups.emplace_back(Cp1251ToUtf8(board.group), EmptyCounts(kind.kind));
                ++groups[place->second].second[state].second;
            }
            // A synchronisation's own counts: it tried every board it was given, also those it kept
            // no result for (a run that ended before them), which failed.
            if (Synchronises(kind.kind)) {
                // With 5 boards tried, 3 set and 1 stopped, failed becomes 1, whatever the kept
                // results counted. The group counts are not corrected this way, so they can add up
                // to less than the run's.
                facts.states[0].second = facts.last->set;
                facts.states[2].second =
                    std::max(0LL, static_cast<long long>(facts.last->tried) - facts.last->set - facts.states[1].second);
            }
        }
        kinds.push_back(std::move(facts));
    }

    std::string out;
    Header(out, "horolan_last_run_timestamp_seconds", "When the last run of each kind ended, seconds since the epoch.");
    for (const KindFacts& kind : kinds)
        if (kind.last) Sample(out, "horolan_last_run_timestamp_seconds", KindLabels(kind.label), kind.last->ended);
    Header(out, "horolan_last_success_timestamp_seconds",
           "When the last run of each kind that reached every board ended, seconds since the epoch.");
    for (const KindFacts& kind : kinds)
        if (kind.success) Sample(out, "horolan_last_success_timestamp_seconds", KindLabels(kind.label), kind.success->ended);
    Header(out, "horolan_last_run_success", "Whether the last run of each kind reached every board (1) or not (0).");
    // The last run reached every board exactly when it is also the last complete run, so equal ids
    // give 1; no complete run at all gives 0.
    for (const KindFacts& kind : kinds)
        if (kind.last)
            Sample(out, "horolan_last_run_success", KindLabels(kind.label), kind.success && kind.success->id == kind.last->id);
    Header(out, "horolan_last_run_boards",
           "The boards of the last run of each kind by state; the states of a kind add up to the boards tried.");
    for (const KindFacts& kind : kinds) {
        if (!kind.last) continue;
        for (const auto& [state, count] : kind.states)
            Sample(out, "horolan_last_run_boards", KindLabels(kind.label) + ",state=\"" + state + "\"", count);
    }
    // Only an unattended run with kept boards fills the groups; otherwise the header is left out
    // as well.
    if (!groups.empty()) {
        Header(out, "horolan_last_run_group_boards", "The boards of each group in the last unattended run by state.");
        for (const auto& [group, states] : groups)
            for (const auto& [state, count] : states)
                Sample(out, "horolan_last_run_group_boards",
                       "kind=\"unattended\",group=\"" + MetricLabelValue(group) + "\",state=\"" + state + "\"", count);
    }
    // The reference of the newest run, when the site's NTP servers gave it one.
    std::optional<std::int64_t> newest;
    // The highest id among the last runs of all kinds is taken as the newest run, so the reference
    // may come from a check as well as from a synchronisation.
    for (const KindFacts& kind : kinds)
        if (kind.last && (!newest || kind.last->id > *newest)) newest = kind.last->id;
    if (newest) {
        if (const std::optional<RunReferenceFacts> reference = store.RunReference(*newest)) {
            Header(out, "horolan_reference_offset_seconds",
                   "The reference time minus the computer's clock, measured by the last run, seconds.");
            // Written without Sample because the metric has no labels and its value is a fraction.
            out += "horolan_reference_offset_seconds " + Seconds(reference->offset) + "\n";
            Header(out, "horolan_reference_offset_bound_seconds",
                   "The most the reference offset of the last run can be from the truth, seconds.");
            out += "horolan_reference_offset_bound_seconds " + Seconds(reference->bound) + "\n";
        }
    }
    // An absent number leaves the metric out, while a given 0 is written as 0.
    if (boardsNeedingVisit) {
        Header(out, "horolan_boards_needing_visit",
               "Boards that need a visit: failing their last runs, a reset clock, or a drift too fast.");
        out += "horolan_boards_needing_visit " + std::to_string(*boardsNeedingVisit) + "\n";
    }
    if (perBoard) BoardSeries(out, store);
    return out;
}
