// The run history against real SQLite files in temporary folders: the retention rule, the
// notice of an unattended run that left boards unset, the drift figure and the CSV texts.

#include "history/history_store.h"
#include "history/history_text.h"
#include "history/sqlite_db.h"
#include "store/cp1251.h"
#include "support/history_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

namespace {

RunRecord RunAt(std::int64_t started, const std::vector<std::string>& boards, RunKind kind = RunKind::Check) {
    RunRecord record;
    record.kind = kind;
    record.started = record.ended = started;
    record.log = "log " + std::to_string(started);
    for (const std::string& name : boards) {
        BoardResult checked;
        checked.outcome = BoardOutcome::Checked;
        checked.computerTime = record.started + 1;
        checked.boardTime = record.started - 9;
        record.boards.push_back({"G", name, "10.0.0.1", std::nullopt, checked});
    }
    return record;
}

std::vector<std::string> Logs(HistoryStore& history) {
    std::vector<std::string> logs;
    for (const RunSummary& summary : history.Runs()) logs.push_back(history.RunLog(summary.id));
    return logs;
}

// Runs made while the computer's clock was wrong: none of them drops another, and the newest is
// the one recorded last.
TEST(RunHistory, NoRunUnderAWrongClockDropsTheHistoryAndTheNewestIsTheLastRecorded) {
    TempDir dir;
    const std::string path = HistoryIn(dir);
    std::filesystem::create_directories(dir / "data");
    const std::int64_t now = 1'800'000'000, day = 86400;
    HistoryStore history(path, HistoryStore::Mode::ReadWrite);
    for (const std::int64_t started : {now - 10 * day, now, now + 420 * day, now + 60})
        history.Record(RunAt(started, {"b"}, RunKind::Unattended));
    EXPECT_EQ(Logs(history), (std::vector<std::string>{"log " + std::to_string(now + 60),
                                                       "log " + std::to_string(now + 420 * day),
                                                       "log " + std::to_string(now), "log " + std::to_string(now - 10 * day)}));
    EXPECT_EQ(history.LastRun(RunKind::Unattended)->started, now + 60);
    EXPECT_EQ(CountRows(path, "results"), 4);
}

TEST(RunHistory, RunsBeyondTheKeptNumberAreDroppedByAgeWithBoardsNoLongerMentioned) {
    TempDir dir;
    const std::string path = HistoryIn(dir);
    std::filesystem::create_directories(dir / "data");
    const std::int64_t now = 1'800'000'000, day = 86400;
    const int kept = static_cast<int>(kHistoryKeptRuns);
    {
        HistoryStore history(path, HistoryStore::Mode::ReadWrite);
        history.Record(RunAt(now - 500 * day, {"old only", "both"}));
        for (const int age : {450, 420, 401}) history.Record(RunAt(now - age * day, {"old only"}));
        history.Record(RunAt(now - 399 * day, {"both"}));
        // The most recent runs are kept whatever their age.
        history.Record(RunAt(now, {"new"}));
        EXPECT_EQ(history.Runs().size(), 6u);
        for (int i = 1; i < kept; ++i) history.Record(RunAt(now + i * 60, {"new"}));
        EXPECT_EQ(history.Runs().size(), 1u + kHistoryKeptRuns) << "beyond the kept number, by age";
        // A run under a clock far ahead counts as one run, not as the present.
        history.Record(RunAt(now + 420 * day, {"new"}));
    }
    HistoryStore history(path, HistoryStore::Mode::ReadOnly);
    const std::vector<std::string> logs = Logs(history);
    ASSERT_EQ(logs.size(), 2u + kHistoryKeptRuns);
    EXPECT_EQ(logs.back(), "log " + std::to_string(now - 399 * day));
    std::vector<std::string> boards;
    for (const BoardIdentity& board : history.Boards()) boards.push_back(board.name);
    EXPECT_EQ(boards, (std::vector<std::string>{"both", "new"}));
    EXPECT_EQ(CountRows(path, "results"), 2 + kept);
}

// The rule over the starts of the runs recorded before the last kHistoryKeptRuns (days from the
// present, in the order of recording): a few runs under a clock set ahead hold nothing back, one
// under a clock set behind takes no other run along.
TEST(RunHistory, RetentionReadsEachRunsStartNoLaterThanTheRunsAfterIt) {
    const std::int64_t now = 1'800'000'000, day = 86400, years20 = 7300;
    struct Case {
        const char* name;
        std::vector<std::int64_t> older;  // days
        std::size_t dropped;
    };
    const std::vector<Case> cases = {
        {"all past the period", {-510, -509, -508, -507, -506, -505, -504, -503, -502, -501}, 10},
        {"up to the first within it", {-510, -509, -508, -507, -506, -505, -504, -503, -502, -300, -299}, 9},
        {"one run 20 years ahead", {-510, -509, -508, -507, -506, years20, -504, -503, -502, -501}, 10},
        {"two in a row 20 years ahead", {-510, -509, -508, -507, years20, years20, -504, -503, -502, -501}, 10},
        {"the oldest run 20 years ahead", {years20, -509, -508, -507, -506, -505}, 6},
        {"one run 20 years behind within the period", {-302, -301, -years20, -300, -299}, 0},
        {"the oldest run 20 years behind goes alone", {-years20, -300, -299, -298, -297}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int64_t> starts;
        for (const std::int64_t days : c.older) starts.push_back(now + days * day);
        for (std::size_t i = 0; i < kHistoryKeptRuns; ++i) starts.push_back(now - 100 * day + static_cast<std::int64_t>(i) * 600);
        EXPECT_EQ(RunsPastRetention(starts), c.dropped);
    }
    // The present is the earliest of the last runs: the newest ones far ahead or one far behind
    // drop nothing more.
    std::vector<std::int64_t> starts(kHistoryKeptRuns + 3, now);
    starts[0] = starts[1] = starts[2] = now - 500 * day;
    for (std::size_t i = 0; i < kRetentionClockRuns - 1; ++i) starts[starts.size() - 1 - i] = now + years20 * day;
    EXPECT_EQ(RunsPastRetention(starts), 3u);
    starts.back() = now - years20 * day;
    EXPECT_EQ(RunsPastRetention(starts), 0u);
}

// A run's row whose stored log size is wrong: its log reads as a damaged file, whatever the size
// would cost in memory.
TEST(RunHistory, ALogOfAWrongStoredSizeReadsAsDamaged) {
    TempDir dir;
    const std::string path = HistoryIn(dir);
    std::filesystem::create_directories(dir / "data");
    std::int64_t id = 0;
    {
        HistoryStore history(path, HistoryStore::Mode::ReadWrite);
        id = history.Record(RunAt(1'800'000'000, {"b"}));
    }
    for (const char* size : {"-1", "1099511627776", "9223372036854775807"}) {
        SCOPED_TRACE(size);
        {
            SqliteDb db(path, SQLITE_OPEN_READWRITE);
            db.Execute((std::string("UPDATE runs SET log_size = ") + size).c_str());
        }
        HistoryStore history(path, HistoryStore::Mode::ReadOnly);
        try {
            history.RunLog(id);
            ADD_FAILURE() << "read";
        } catch (const HistoryError& error) {
            EXPECT_TRUE(error.damaged());
        }
    }
}

// The start of the window reports the last unattended run that left boards unset, until a later
// run has set each of them.
TEST(RunHistory, AnUnattendedRunIsReportedUntilEveryBoardItLeftUnsetWasSetLater) {
    const std::int64_t now = 1'800'000'000, day = 86400;
    BoardResult set;
    set.outcome = BoardOutcome::RtcWritten;
    BoardResult unreachable;
    unreachable.outcome = BoardOutcome::Unreachable;
    const auto sync = [&](RunKind kind, std::int64_t started, std::vector<std::pair<std::string, bool>> boards) {
        RunRecord run;
        run.kind = kind;
        run.started = run.ended = started;
        for (const auto& [name, isSet] : boards) {
            run.boards.push_back({"G", name, "10.0.0.1", isSet ? set : unreachable, std::nullopt});
            ++run.tried;
            run.set += isSet ? 1 : 0;
        }
        return run;
    };
    const RunRecord failed = sync(RunKind::Unattended, now, {{"a", true}, {"b", false}, {"c", false}});
    struct Case {
        const char* name;
        std::vector<RunRecord> before;  // recorded before the failed run
        std::vector<RunRecord> after;   // recorded after it
        bool reported;
    };
    const std::vector<Case> cases = {
        {"nothing since", {}, {}, true},
        {"all set earlier under a clock a day ahead", {sync(RunKind::Unattended, now + day, {{"a", true}, {"b", true}, {"c", true}})}, {}, true},
        {"one of the two set since", {}, {sync(RunKind::Sync, now + 60, {{"b", true}, {"c", false}})}, true},
        {"only checked since", {}, {RunAt(now + 60, {"b", "c"})}, true},
        {"both set since, by hand and at the next night", {},
         {sync(RunKind::Sync, now + 60, {{"b", true}}), sync(RunKind::Sync, now + 120, {{"c", true}, {"a", false}})}, false},
        {"a later unattended run set every board", {}, {sync(RunKind::Unattended, now + day, {{"a", true}, {"b", true}, {"c", true}})}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directories(dir / "data");
        HistoryStore history(HistoryIn(dir), HistoryStore::Mode::ReadWrite);
        for (const RunRecord& run : c.before) history.Record(run);
        const std::int64_t failedId = history.Record(failed);
        for (const RunRecord& run : c.after) history.Record(run);
        const std::optional<RunSummary> reported = history.UnsettledUnattendedRun();
        EXPECT_EQ(reported.has_value(), c.reported);
        if (reported) {
            EXPECT_EQ(reported->id, failedId);
            EXPECT_EQ(LastUnattendedRunNotice(reported).substr(0, 20), Cp1251("Автоматический запуск").substr(0, 20));
        }
    }
}
TEST(RunHistory, CsvTextsAreForARussianSpreadsheet) {
    setenv("TZ", "MSK-3", 1);
    tzset();
    RunSummary run;
    run.kind = RunKind::Sync;
    run.started = 1'800'000'000;
    run.tried = 2;
    run.set = 1;
    BoardResult set;
    set.outcome = BoardOutcome::RtcWritten;
    set.computerTime = run.started + 1;
    BoardResult failed;
    failed.outcome = BoardOutcome::TimeNotSent;
    failed.httpStatus = 500;
    BoardResult checked;
    checked.outcome = BoardOutcome::Checked;
    checked.computerTime = run.started + 3;
    checked.boardTime = run.started + 5;
    const std::string csv = RunCsv(run, {{Cp1251("Цех; \"север\""), Cp1251("Щит 1"), "10.0.0.1", set, checked},
                                         {"G", "B", "10.0.0.2", failed, std::nullopt}});
    EXPECT_EQ(csv,
              "\xEF\xBB\xBF"
              "Синхронизация;15.01.2027 11:00:00;1 из 2\r\n"
              "Группа;Узел;Адрес;Синхронизация;Время отправки;Проверка;Время компьютера;Время на блоке;Разница, с\r\n"
              "\"Цех; \"\"север\"\"\";Щит 1;10.0.0.1;Время установлено;15.01.2027 11:00:01;Время получено;"
              "15.01.2027 11:00:03;15.01.2027 11:00:05;-2\r\n"
              "G;B;10.0.0.2;Не удалось отправить время (HTTP 500);;;;;\r\n");

    // Texts from the board list that a spreadsheet would evaluate are written as text; the
    // program's own numbers stay numbers.
    const std::string formulas = RunCsv(run, {{"=1+2", "+7", "-5", failed, std::nullopt},
                                              {"@SUM(A1)", "a=b", "\t1", failed, std::nullopt}});
    EXPECT_NE(formulas.find("\r\n'=1+2;'+7;'-5;Не удалось"), std::string::npos) << formulas;
    EXPECT_NE(formulas.find("\r\n'@SUM(A1);a=b;'\t1;Не удалось"), std::string::npos) << formulas;

    // A long board name gives a file name that the file system takes.
    std::string longName = "x", cutName = "x";
    for (int i = 0; i < 130; ++i) longName += Cp1251("Щ");
    for (int i = 0; i < 59; ++i) cutName += "Щ";
    const std::string fileName = BoardCsvFileName({1, "G", longName, "10.0.0.1"});
    EXPECT_EQ(fileName, cutName + ".csv") << "cut before a character, never inside one";
    TempDir dir;
    WriteWholeFile(dir / fileName, "x");
    EXPECT_EQ(ReadWholeFile(dir / fileName), "x");
    EXPECT_EQ(BoardCsvFileName({1, "G", "a/b:c", "10.0.0.1"}), "a_b_c.csv");
}

}  // namespace
