// What the run history tells a site's monitoring: the status line of the check over histories
// made for each case, the boards that need a visit, and the metrics file's text, all over real
// history files in temporary folders.

#include "history/board_visits.h"
#include "history/history_store.h"
#include "history/metrics_text.h"
#include "history/monitor_status.h"
#include "history/sqlite_db.h"
#include "store/cp1251.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kDay = 86400;
// 1 December 2026, 03:00 UTC: the first night of the histories below.
constexpr std::int64_t kNight = 1'796'094'000;

struct Board {
    std::string group;
    std::string name;
};

const std::vector<Board> kSite = {{"Цех 1", "Щит 1"}, {"Цех 1", "Щит 2"}, {"Цех 2", "Щит 3"}};

BoardResult Result(BoardOutcome outcome, std::int64_t at) {
    BoardResult result;
    result.outcome = outcome;
    result.computerTime = at;
    return result;
}

// An unattended run of the site at `started`: each board set unless its outcome is given.
RunRecord Night(std::int64_t started, const std::vector<std::optional<BoardOutcome>>& failures = {}) {
    RunRecord run;
    run.kind = RunKind::Unattended;
    run.started = started;
    run.ended = started + 30;
    for (std::size_t i = 0; i < kSite.size(); ++i) {
        const std::optional<BoardOutcome> failure = i < failures.size() ? failures[i] : std::nullopt;
        const BoardOutcome outcome = failure.value_or(BoardOutcome::RtcWritten);
        run.boards.push_back({Cp1251(kSite[i].group), Cp1251(kSite[i].name), "10.0.0." + std::to_string(i + 1),
                              Result(outcome, started + 5), std::nullopt});
        ++run.tried;
        if (outcome == BoardOutcome::RtcWritten) ++run.set;
    }
    run.exitStatus = run.set == run.tried ? 0 : 1;
    return run;
}

// A check of the site at `started`: board i reads `differences[i]` seconds behind, or fails.
RunRecord Check(std::int64_t started, const std::vector<std::optional<std::int64_t>>& differences) {
    RunRecord run;
    run.kind = RunKind::Check;
    run.started = run.ended = started;
    for (std::size_t i = 0; i < kSite.size(); ++i) {
        BoardResult check = Result(differences[i] ? BoardOutcome::Checked : BoardOutcome::Unreachable, started + 1);
        if (differences[i]) check.boardTime = check.computerTime - *differences[i];
        else check.computerTime = 0;
        run.boards.push_back({Cp1251(kSite[i].group), Cp1251(kSite[i].name), "10.0.0." + std::to_string(i + 1),
                              std::nullopt, check});
    }
    return run;
}

class Monitoring : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir / "history.db";

    void Record(const std::vector<RunRecord>& runs) {
        HistoryStore store(path, HistoryStore::Mode::ReadWrite);
        for (const RunRecord& run : runs) store.Record(run);
    }
    StatusReport Status(std::int64_t now, StatusRules rules = {}) { return HistoryStatus(path, now, rules); }
};

// The word, the exit status and the text each history gives, a day after its last night unless
// the case says otherwise.
TEST_F(Monitoring, StatusOfEachKindOfHistory) {
    EXPECT_EQ(Status(kNight).state, MonitorState::Unknown);
    EXPECT_EQ(Status(kNight).line.rfind("UNKNOWN - истории запусков ещё нет", 0), 0u) << Status(kNight).line;

    Record({Check(kNight, {1, 2, 3})});
    EXPECT_EQ(Status(kNight + kDay).line, "UNKNOWN - автоматических запусков в истории ещё нет\n");

    Record({Night(kNight)});
    StatusReport full = Status(kNight + kDay);
    EXPECT_EQ(full.state, MonitorState::Ok);
    EXPECT_EQ(full.ExitStatus(), 0);
    EXPECT_EQ(full.line.rfind("OK - автоматический запуск ", 0), 0u) << full.line;
    EXPECT_NE(full.line.find(": установлено 3 из 3 | tried=3;;;0; set=3;;;0; failed=0;0;;0; last_success_age=86370s;;172800;0; "
                             "visit=0;0;;0;\n"),
              std::string::npos)
        << full.line;

    // A night that missed a board: WARNING, while the last success is a day old.
    Record({Night(kNight + kDay, {std::nullopt, BoardOutcome::Unreachable})});
    const StatusReport missed = Status(kNight + kDay + 3600);
    EXPECT_EQ(missed.state, MonitorState::Warning) << missed.line;
    EXPECT_NE(missed.line.find("установлено 2 из 3 | tried=3;;;0; set=2;;;0; failed=1;0;;0; last_success_age=89970s;"),
              std::string::npos)
        << missed.line;
    // The same night under a looser warning range passes.
    StatusRules loose;
    loose.failedBoards = *ParseThresholdRange("5");
    EXPECT_EQ(Status(kNight + kDay + 3600, loose).state, MonitorState::Ok);

    // Stale: no night has set every board for more than two days.
    const StatusReport stale = Status(kNight + 3 * kDay);
    EXPECT_EQ(stale.state, MonitorState::Critical) << stale.line;
    EXPECT_NE(stale.line.find("; последний успешный "), std::string::npos) << stale.line;

    // A night that set no board at all is critical at once, whatever the age.
    Record({Night(kNight + 2 * kDay, {BoardOutcome::Unreachable, BoardOutcome::Unreachable, BoardOutcome::Unreachable})});
    const StatusReport failed = Status(kNight + 2 * kDay + 60);
    EXPECT_EQ(failed.state, MonitorState::Critical) << failed.line;
    EXPECT_NE(failed.line.find("время не установлено ни на одном из 3 узлов"), std::string::npos) << failed.line;
}

// A night that failed before its boards (no board list, no reference) and one that never set a
// board in the history.
TEST_F(Monitoring, FailedOutrightNightsAreCritical) {
    RunRecord unreadable;
    unreadable.kind = RunKind::Unattended;
    unreadable.started = kNight;
    unreadable.ended = kNight + 1;
    unreadable.exitStatus = 1;
    Record({unreadable});
    const StatusReport report = Status(kNight + 60);
    EXPECT_EQ(report.state, MonitorState::Critical);
    EXPECT_NE(report.line.find(": не выполнен; успешных автоматических запусков в истории нет |"), std::string::npos)
        << report.line;
    // No success: no age in the performance data.
    EXPECT_EQ(report.line.find("last_success_age"), std::string::npos) << report.line;
}

// The largest difference: from the precise check recorded just before the night.
TEST_F(Monitoring, LargestDifferenceMeasuredBeforeTheNight) {
    RunRecord precise;
    precise.kind = RunKind::PreciseCheck;
    precise.started = precise.ended = kNight - 10;
    for (const std::int64_t micros : {-2'500'000, 400'000}) {
        BoardResult measured = Result(BoardOutcome::Measured, kNight - 9);
        measured.precise = PreciseDifference{micros, 20'000};
        precise.boards.push_back({"G", "B" + std::to_string(micros), "10.0.1.1", std::nullopt, measured});
    }
    Record({precise, Night(kNight)});
    const StatusReport report = Status(kNight + 600);
    EXPECT_NE(report.line.find(" max_difference=2.5s;;;0;"), std::string::npos) << report.line;
}

// A board that failed three runs in a row, of any kind, needs a visit, and warns; two do not.
TEST_F(Monitoring, BoardFailingThreeRunsRunningWarns) {
    Record({Night(kNight), Night(kNight + kDay, {std::nullopt, std::nullopt, BoardOutcome::Unreachable}),
            Check(kNight + kDay + 3600, {0, 0, std::nullopt})});
    {
        HistoryStore store(path, HistoryStore::Mode::ReadOnly);
        EXPECT_TRUE(BoardsNeedingVisit(store, {}).empty());
    }
    // Only the visit warns: the missed boards alone are allowed here.
    StatusRules anyMiss;
    anyMiss.failedBoards = *ParseThresholdRange("5");
    anyMiss.successAge = *ParseThresholdRange("604800");
    Record({Night(kNight + 2 * kDay, {std::nullopt, std::nullopt, BoardOutcome::Unreachable})});
    HistoryStore store(path, HistoryStore::Mode::ReadOnly);
    const std::vector<BoardVisit> visits = BoardsNeedingVisit(store, {});
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].board.name, Cp1251("Щит 3"));
    EXPECT_EQ(visits[0].failedRuns, 3);
    EXPECT_EQ(visits[0].lastFailureAt, kNight + 2 * kDay);
    ASSERT_TRUE(visits[0].lastFailure);
    EXPECT_EQ(visits[0].lastFailure->outcome, BoardOutcome::Unreachable);
    const StatusReport report = Status(kNight + 2 * kDay + 60, anyMiss);
    EXPECT_EQ(report.state, MonitorState::Warning) << report.line;
    EXPECT_NE(report.line.find("; узлов требуют выезда: 1 |"), std::string::npos) << report.line;
    EXPECT_NE(report.line.find(" visit=1;0;;0;"), std::string::npos) << report.line;
}

// A clock found reset (a time before 2001, or a year and more behind) is counted each time, and
// a drift beyond the rules needs a visit; a healthy board does not. Failing boards come first.
TEST_F(Monitoring, ResetClocksAndFastDriftNeedAVisit) {
    constexpr std::int64_t kTwoYears = 2 * 365 * kDay + 7;  // years behind, yet after 2001
    constexpr std::int64_t kMorning = 6 * 3600;
    std::vector<RunRecord> runs;
    for (int day = 0; day < 6; ++day) {
        const std::int64_t night = kNight + day * kDay;
        runs.push_back(Night(night));
        // Board 1 gains 30 s a day; board 2 reads 1 January 1970 on day 1 and two years behind
        // on day 4, and is set again each night; board 3 keeps time.
        std::int64_t reset = 0;
        if (day == 1) reset = night + kMorning + 1;
        if (day == 4) reset = kTwoYears;
        runs.push_back(Check(night + kMorning, {-8, reset, 0}));
    }
    // Two days without a night make the fast drift plain.
    runs.push_back(Check(kNight + 7 * kDay, {-60, 0, 0}));
    Record(runs);
    HistoryStore store(path, HistoryStore::Mode::ReadOnly);
    const std::vector<BoardVisit> visits = BoardsNeedingVisit(store, {});
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[0].board.name, Cp1251("Щит 2"));
    EXPECT_EQ(visits[0].clockResets, 2);
    EXPECT_EQ(visits[0].lastResetAt, kNight + 4 * kDay + kMorning + 1);
    EXPECT_EQ(visits[0].lastResetBoardTime, visits[0].lastResetAt - kTwoYears);
    EXPECT_FALSE(visits[0].fastDrift);
    EXPECT_EQ(visits[1].board.name, Cp1251("Щит 1"));
    EXPECT_EQ(visits[1].clockResets, 0);
    ASSERT_TRUE(visits[1].fastDrift);
    EXPECT_NEAR(visits[1].fastDrift->perDay, 30, 2);
    // Under a looser tolerance and rate the same drift is a healthy one.
    VisitRules loose;
    loose.driftTolerance = 100;
    loose.driftRatePpm = 1000;
    EXPECT_EQ(BoardsNeedingVisit(store, loose).size(), 1u);
}

// What a failure in a row is, read from the runs' marks: a good place ends it, also later in the
// same run, a place a stop left untouched or a run without the board does not, and a month back
// is as far as it goes. A board listed twice counts each failed place.
TEST_F(Monitoring, FailuresInARowEndAtAGoodPlaceAndAMonthBack) {
    using O = std::optional<BoardOutcome>;
    const O down = BoardOutcome::Unreachable, stopped = BoardOutcome::Stopped;
    // A night over board 1 listed twice: its two places' outcomes.
    const auto twice = [&](std::int64_t started, BoardOutcome first, BoardOutcome second) {
        RunRecord run = Night(started, {first, down, down});
        run.boards.push_back(run.boards[0]);
        run.boards.back().sync->outcome = second;
        return run;
    };
    const auto failedRuns = [&] {
        HistoryStore store(path, HistoryStore::Mode::ReadOnly);
        std::vector<std::pair<std::string, int>> failing;
        for (const BoardVisit& visit : BoardsNeedingVisit(store, {}))
            failing.emplace_back(Cp1251ToUtf8(visit.board.name), visit.failedRuns);
        return failing;
    };
    using Failing = std::vector<std::pair<std::string, int>>;
    // Board 2 fails, is stopped, fails in a check and in the next night; board 3 fails twice, is
    // found well by the check, fails again; board 1 fails at its first place and is set at its
    // second.
    Record({Night(kNight, {std::nullopt, down, down}), Night(kNight + kDay, {std::nullopt, stopped, down}),
            Check(kNight + kDay + 3600, {0, std::nullopt, 0}), twice(kNight + 2 * kDay, BoardOutcome::Unreachable, BoardOutcome::RtcWritten)});
    EXPECT_EQ(failedRuns(), (Failing{{"Щит 2", 3}}));
    Record({Night(kNight + 3 * kDay, {std::nullopt, down, down}), Night(kNight + 4 * kDay, {std::nullopt, down, down})});
    EXPECT_EQ(failedRuns(), (Failing{{"Щит 2", 5}, {"Щит 3", 3}}));
    // Board 1 is set and then fails in one run: one failed place after its last good one.
    Record({twice(kNight + 5 * kDay, BoardOutcome::RtcWritten, BoardOutcome::Unreachable), Night(kNight + 6 * kDay, {down, down, down}),
            Night(kNight + 7 * kDay, {down, down, down})});
    EXPECT_EQ(failedRuns(), (Failing{{"Щит 1", 3}, {"Щит 2", 8}, {"Щит 3", 6}}));
    // Forty days later the older failures are out of the month: only the night's own count.
    Record({Night(kNight + 47 * kDay, {std::nullopt, down, down})});
    EXPECT_EQ(failedRuns(), Failing{});
    Record({Night(kNight + 48 * kDay, {std::nullopt, down, down}), Night(kNight + 49 * kDay, {std::nullopt, down})});
    EXPECT_EQ(failedRuns(), (Failing{{"Щит 2", 3}}));
}

// A history of version 4 had no marks: they are made from its runs when the history is first
// opened, and the boards that need a visit are those a history recorded with marks gives.
TEST_F(Monitoring, AVersion4HistoryGetsItsMarksWhenFirstOpened) {
    constexpr std::int64_t kTwoYears = 2 * 365 * kDay + 7;
    std::vector<RunRecord> runs;
    for (int day = 0; day < 5; ++day) {
        runs.push_back(Night(kNight + day * kDay, {std::nullopt, day > 0 ? std::optional(BoardOutcome::Unreachable) : std::nullopt}));
        runs.push_back(Check(kNight + day * kDay + 3600, {0, std::nullopt, day % 2 ? kTwoYears : 0}));
    }
    Record(runs);
    const auto visits = [&] {
        HistoryStore store(path, HistoryStore::Mode::ReadOnly);
        std::vector<std::string> listed;
        for (const BoardVisit& visit : BoardsNeedingVisit(store, {}))
            listed.push_back(Cp1251ToUtf8(visit.board.name) + " " + std::to_string(visit.failedRuns) + " " +
                             std::to_string(visit.lastFailureAt) + " " + std::to_string(visit.clockResets) + " " +
                             std::to_string(visit.lastResetAt) + " " + std::to_string(visit.lastResetBoardTime));
        return listed;
    };
    const std::vector<std::string> recorded = visits();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0], "Щит 2 9 " + std::to_string(kNight + 4 * kDay + 3600) + " 0 0 0");
    {
        // The file as version 4 left it.
        SqliteDb db(path, SQLITE_OPEN_READWRITE);
        db.Execute("DROP TABLE visit_marks; ALTER TABLE boards DROP COLUMN failing; PRAGMA user_version=4");
    }
    EXPECT_EQ(HistoryStatus(path, kNight + 5 * kDay, {}).line.rfind("UNKNOWN - ", 0), 0u) << "read as it is, not brought along";
    EXPECT_EQ(visits(), recorded);
    SqliteDb db(path, SQLITE_OPEN_READONLY);
    SqliteStatement version(db, "PRAGMA user_version");
    version.Step();
    EXPECT_EQ(version.Int(0), 5);
    // Recording goes on from the marks made.
    Record({Night(kNight + 5 * kDay)});
    EXPECT_EQ(visits().size(), 1u) << "board 2 set again; board 3's reset clocks are still in the month";
}

// The rules of a drift, table of cases: the figure less its uncertainty decides.
TEST(VisitRules, DriftTooFast) {
    const struct {
        double perDay, uncertainty, intervalDays;
        bool tooFast;
    } cases[] = {
        {1.0, 0.1, 1, false},   // within 5 s a day and under 20 ppm
        {1.8, 0.05, 1, true},   // beyond 20 ppm (1.728 s a day)
        {1.8, 0.2, 1, false},   // may be within 20 ppm
        {-1.5, 0.1, 7, true},   // weekly runs: 9.8 s off before the next
        {-1.5, 0.1, 3, false},  // every three days: 4.2 s
    };
    for (const auto& c : cases) {
        VisitRules rules;
        rules.intervalDays = c.intervalDays;
        EXPECT_EQ(DriftTooFast(Drift{c.perDay, c.uncertainty, false}, rules), c.tooFast) << c.perDay << " " << c.intervalDays;
    }
    EXPECT_TRUE(ClockWasReset(946'684'800, kNight));            // 2000
    EXPECT_FALSE(ClockWasReset(kNight - 364 * kDay, kNight));   // months behind: a drift, not a reset
    EXPECT_TRUE(ClockWasReset(kNight - 365 * kDay, kNight));
}

// The plugins' ranges, table of cases.
TEST(ThresholdRanges, AlertOutsideOrInside) {
    const struct {
        const char* text;
        double value;
        bool alerts;
    } cases[] = {
        {"10", 10, false}, {"10", 11, true},  {"10", -1, true},   {"10:", 9, true},     {"10:", 1e9, false},
        {"~:10", -5, false}, {"~:10", 11, true}, {"10:20", 15, false}, {"10:20", 21, true}, {"@10:20", 15, true},
        {"@10:20", 9, false}, {"0", 0, false}, {"0", 1, true},     {"1.5", 1.6, true},
    };
    for (const auto& c : cases) {
        const std::optional<ThresholdRange> range = ParseThresholdRange(c.text);
        ASSERT_TRUE(range) << c.text;
        EXPECT_EQ(range->Alerts(c.value), c.alerts) << c.text << " " << c.value;
    }
    for (const char* bad : {"", "abc", "5:1", "1:x", "@", ":"}) EXPECT_FALSE(ParseThresholdRange(bad)) << bad;
    EXPECT_EQ(DefaultSuccessAgeRange(1), "172800");
    EXPECT_EQ(DefaultSuccessAgeRange(3), "518400");
}

// The metrics file's text: "# HELP" and "# TYPE" before each family, one sample per kind run,
// states that add up to the boards tried, groups' names in UTF-8 with the format's escapes, LF
// line ends, the last line ended.
TEST_F(Monitoring, MetricsText) {
    RunRecord night = Night(kNight, {std::nullopt, BoardOutcome::Unreachable, BoardOutcome::Stopped});
    night.boards[2].group = Cp1251("Цех \"2\" \\ юг");
    Record({Night(kNight - kDay), Check(kNight - 3600, {0, 0, 0}), night});
    HistoryStore store(path, HistoryStore::Mode::ReadOnly);
    const std::string text = MetricsText(store, 0);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const auto has = [&](const std::string& line) { return text.find("\n" + line + "\n") != std::string::npos; };
    EXPECT_EQ(text.rfind("# HELP horolan_last_run_timestamp_seconds ", 0), 0u) << text;
    EXPECT_TRUE(has("# TYPE horolan_last_run_timestamp_seconds gauge")) << text;
    EXPECT_TRUE(has("horolan_last_run_timestamp_seconds{kind=\"unattended\"} " + std::to_string(kNight + 30))) << text;
    EXPECT_TRUE(has("horolan_last_run_timestamp_seconds{kind=\"check\"} " + std::to_string(kNight - 3600))) << text;
    EXPECT_EQ(text.find("kind=\"sync\""), std::string::npos) << text;
    EXPECT_TRUE(has("horolan_last_success_timestamp_seconds{kind=\"unattended\"} " + std::to_string(kNight - kDay + 30)))
        << text;
    EXPECT_TRUE(has("horolan_last_run_success{kind=\"unattended\"} 0")) << text;
    EXPECT_TRUE(has("horolan_last_run_success{kind=\"check\"} 1")) << text;
    EXPECT_TRUE(has("horolan_last_run_boards{kind=\"unattended\",state=\"set\"} 1")) << text;
    EXPECT_TRUE(has("horolan_last_run_boards{kind=\"unattended\",state=\"stopped\"} 1")) << text;
    EXPECT_TRUE(has("horolan_last_run_boards{kind=\"unattended\",state=\"failed\"} 1")) << text;
    EXPECT_TRUE(has("horolan_last_run_boards{kind=\"check\",state=\"checked\"} 3")) << text;
    EXPECT_TRUE(has("horolan_last_run_group_boards{kind=\"unattended\",group=\"Цех 1\",state=\"failed\"} 1")) << text;
    EXPECT_TRUE(has("horolan_last_run_group_boards{kind=\"unattended\",group=\"Цех \\\"2\\\" \\\\ юг\",state=\"stopped\"} 1"))
        << text;
    EXPECT_TRUE(has("# TYPE horolan_boards_needing_visit gauge")) << text;
    EXPECT_TRUE(has("horolan_boards_needing_visit 0")) << text;
    // Each family's samples follow its own header.
    EXPECT_LT(text.find("# TYPE horolan_last_run_boards gauge"), text.find("horolan_last_run_boards{"));
    EXPECT_EQ(MetricLabelValue("a\nb"), "a\\nb");
    EXPECT_EQ(text.find("horolan_reference_offset_seconds"), std::string::npos) << "no reference, no sample";
}

// A series per board only on request: each board's latest result, whichever run gave it, and
// the difference its latest reading found; a board a stop left untouched keeps its earlier one.
TEST_F(Monitoring, MetricsPerBoardOnlyOnRequest) {
    RunRecord night = Night(kNight, {std::nullopt, BoardOutcome::Unreachable, BoardOutcome::Stopped});
    night.boards[0].group = Cp1251("Цех \"1\"");
    Record({Check(kNight - 3600, {2, -1, 0}), night});
    HistoryStore store(path, HistoryStore::Mode::ReadOnly);
    EXPECT_EQ(MetricsText(store, 0).find("horolan_board_"), std::string::npos);
    const std::string text = MetricsText(store, 0, true);
    const auto has = [&](const std::string& line) { return text.find("\n" + line + "\n") != std::string::npos; };
    EXPECT_TRUE(has("# TYPE horolan_board_last_success gauge")) << text;
    EXPECT_TRUE(has("horolan_board_last_success{group=\"Цех \\\"1\\\"\",board=\"Щит 1\",address=\"10.0.0.1\"} 1")) << text;
    EXPECT_TRUE(has("horolan_board_last_success{group=\"Цех 1\",board=\"Щит 2\",address=\"10.0.0.2\"} 0")) << text;
    EXPECT_TRUE(has("horolan_board_last_success{group=\"Цех 2\",board=\"Щит 3\",address=\"10.0.0.3\"} 1")) << text;
    // The night's first board, in a group of another name, is a board of its own: set, without a
    // reading. Board 1 and board 3 keep the check's reading.
    EXPECT_TRUE(has("horolan_board_difference_seconds{group=\"Цех 1\",board=\"Щит 1\",address=\"10.0.0.1\"} 2.000000")) << text;
    EXPECT_TRUE(has("horolan_board_difference_seconds{group=\"Цех 2\",board=\"Щит 3\",address=\"10.0.0.3\"} 0.000000")) << text;
    EXPECT_EQ(text.find("horolan_board_difference_seconds{group=\"Цех 1\",board=\"Щит 2\""), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
}

// With the site's NTP servers the newest run's reference reaches the file: how far the
// computer's clock was from it, and the bound.
TEST_F(Monitoring, MetricsTextCarriesTheNewestRunsReference) {
    RunRecord early = Night(kNight - kDay);
    early.reference = RunReferenceFacts{"10.0.0.5:123", 1, 1, 9'000'000, 1'000};
    RunRecord night = Check(kNight - 3600, {0, 0, 0});
    night.reference = RunReferenceFacts{"10.0.0.5:123 10.0.0.6:123", 2, 3, -2'000'250, 2'700};
    Record({early, night});
    HistoryStore store(path, HistoryStore::Mode::ReadOnly);
    const std::string text = MetricsText(store, 0);
    EXPECT_NE(text.find("# TYPE horolan_reference_offset_seconds gauge\nhorolan_reference_offset_seconds -2.000250\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nhorolan_reference_offset_bound_seconds 0.002700\n"), std::string::npos) << text;
}

}  // namespace
