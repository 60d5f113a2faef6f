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

// One check result per board name, whatever the kind of run. The board's time is 10 s behind the
// computer's (started + 1 against started - 9), and the log carries the start, so a test can tell
// from its log which run it has in hand. The totals of tried and set boards stay at their
// defaults.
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

// Stands for the whole history as a list of log texts in the order Runs() gives, so that one
// comparison shows both which runs are left and how they are ordered.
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
    // The recording order differs from the order of the starts on purpose: the third run starts
    // 420 days after the second, and the fourth is back at the present. Sorting by start would put
    // the third run first.
    for (const std::int64_t started : {now - 10 * day, now, now + 420 * day, now + 60})
        history.Record(RunAt(started, {"b"}, RunKind::Unattended));
    EXPECT_EQ(Logs(history), (std::vector<std::string>{"log " + std::to_string(now + 60),
                                                       "log " + std::to_string(now + 420 * day),
                                                       "log " + std::to_string(now), "log " + std::to_string(now - 10 * day)}));
    // The last run of a kind goes by recording too: the one at now + 60 is given, although the run
    // before it has a start 420 days later.
    EXPECT_EQ(history.LastRun(RunKind::Unattended)->started, now + 60);
    // Each run lists a single board, which takes one row of results, so four rows mean that no
    // run's results were dropped either.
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
        // "old only" stands only in runs that are to be dropped, while "both" is also in the run
        // of 399 days ago. This tells a board that is no longer mentioned from one that merely
        // lost an old run.
        history.Record(RunAt(now - 500 * day, {"old only", "both"}));
        for (const int age : {450, 420, 401}) history.Record(RunAt(now - age * day, {"old only"}));
        history.Record(RunAt(now - 399 * day, {"both"}));
        // The most recent runs are kept whatever their age.
        history.Record(RunAt(now, {"new"}));
        // 1 + 3 + 1 + 1 runs so far. Four of them are more than 400 days old and still stay,
        // because age counts only for runs beyond the kept number.
        EXPECT_EQ(history.Runs().size(), 6u);
        // Counting from 1 gives, together with the run at now, exactly kHistoryKeptRuns runs of
        // "new". That pushes the five older ones beyond the kept number: those of 500, 450, 420
        // and 401 days go, the one of 399 days stays.
        for (int i = 1; i < kept; ++i) history.Record(RunAt(now + i * 60, {"new"}));
        EXPECT_EQ(history.Runs().size(), 1u + kHistoryKeptRuns) << "beyond the kept number, by age";
        // A run under a clock far ahead counts as one run, not as the present.
        history.Record(RunAt(now + 420 * day, {"new"}));
    }
    // Opened anew, so the checks below see what the file holds and not something the writing store
    // might still have in memory.
    HistoryStore history(path, HistoryStore::Mode::ReadOnly);
    const std::vector<std::string> logs = Logs(history);
    // The run of 399 days ago, the kHistoryKeptRuns runs from now on and the one with the clock
    // far ahead.
    ASSERT_EQ(logs.size(), 2u + kHistoryKeptRuns);
    // The newest run comes first, so the last log is that of the oldest run left.
    EXPECT_EQ(logs.back(), "log " + std::to_string(now - 399 * day));
    std::vector<std::string> boards;
    for (const BoardIdentity& board : history.Boards()) boards.push_back(board.name);
    // "both" was in the dropped run of 500 days ago as well, but the run of 399 days ago still
    // mentions it. "old only" went with the last of its runs.
    EXPECT_EQ(boards, (std::vector<std::string>{"both", "new"}));
    // One row for each run that is left: the rows of dropped runs go with them, and "old only"
    // leaves nothing behind.
    EXPECT_EQ(CountRows(path, "results"), 2 + kept);
}

// The rule over the starts of the runs recorded before the last kHistoryKeptRuns (days from the
// present, in the order of recording): a few runs under a clock set ahead hold nothing back, one
// under a clock set behind takes no other run along.
TEST(RunHistory, RetentionReadsEachRunsStartNoLaterThanTheRunsAfterIt) {
    // years20 is a number of days (20 * 365), like the figures in the cases, and is multiplied by
    // day only where the starts are worked out.
    const std::int64_t now = 1'800'000'000, day = 86400, years20 = 7300;
    struct Case {
        const char* name;
        std::vector<std::int64_t> older;  // days
        std::size_t dropped;
    };
    // The expected figure counts runs from the oldest recorded on. In the second case nine starts
    // from -510 to -502 go and the count ends at -300. A start 20 years ahead between old ones
    // does not end it: in the third case all ten go.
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
        // The cases give days relative to now; the rule itself takes seconds, in the order of
        // recording.
        for (const std::int64_t days : c.older) starts.push_back(now + days * day);
        // These fill the kept number, so that just the case's own runs are open to dropping. They
        // start 100 days before now, ten minutes apart, which moves the present the rule works
        // from back by about as much: a period of some 400 days then ends near day -500, and so
        // -501 is past it while -300 is not.
        for (std::size_t i = 0; i < kHistoryKeptRuns; ++i) starts.push_back(now - 100 * day + static_cast<std::int64_t>(i) * 600);
        EXPECT_EQ(RunsPastRetention(starts), c.dropped);
    }
    // The present is the earliest of the last runs: the newest ones far ahead or one far behind
    // drop nothing more.
    std::vector<std::int64_t> starts(kHistoryKeptRuns + 3, now);
    // Three runs beyond the kept number, each 500 days old: past the period if the present is read
    // as now, well within it if the present is read as long ago.
    starts[0] = starts[1] = starts[2] = now - 500 * day;
    // All but one of the last kRetentionClockRuns starts are moved 20 years ahead. The one left at
    // now is the earliest of them and so still gives the present, and the three old runs are
    // dropped.
    for (std::size_t i = 0; i < kRetentionClockRuns - 1; ++i) starts[starts.size() - 1 - i] = now + years20 * day;
    EXPECT_EQ(RunsPastRetention(starts), 3u);
    // Now the very last start is 20 years behind and becomes the earliest. Measured from there the
    // old runs are not past the period, so nothing is dropped: a clock set behind errs on the side
    // of keeping.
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
        // The store lives in a block of its own, so it is closed before the row is changed through
        // another connection.
        HistoryStore history(path, HistoryStore::Mode::ReadWrite);
        id = history.Record(RunAt(1'800'000'000, {"b"}));
    }
    // A negative size, 2 to the power of 40 (a tebibyte) and the largest 64-bit integer: one that
    // cannot be a size and two that memory could not be set aside for.
    for (const char* size : {"-1", "1099511627776", "9223372036854775807"}) {
        SCOPED_TRACE(size);
        {
            SqliteDb db(path, SQLITE_OPEN_READWRITE);
            // No WHERE is needed, as the file holds a single run. Each pass overwrites the size
            // the pass before it left.
            db.Execute((std::string("UPDATE runs SET log_size = ") + size).c_str());
        }
        HistoryStore history(path, HistoryStore::Mode::ReadOnly);
        try {
            // Only HistoryError is caught. A failed allocation of the stored size would leave
            // RunLog as another exception and fail the test, so the size has to be refused before
            // memory is taken for it.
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
    // Builds a run from pairs of a board's name and whether it was set. The totals are counted
    // along with the boards, so tried and set agree with the list; the failed run below comes to 3
    // tried and 1 set.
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
    // Leaves b and c unset. Board a was set here, so what later runs do with it has no bearing on
    // the notice.
    const RunRecord failed = sync(RunKind::Unattended, now, {{"a", true}, {"b", false}, {"c", false}});
    struct Case {
        const char* name;
        std::vector<RunRecord> before;  // recorded before the failed run
        std::vector<RunRecord> after;   // recorded after it
        bool reported;
    };
    // "Later" means recorded later: the run with the clock a day ahead has the later start but was
    // recorded first, and settles nothing. Checks do not settle a board either. The boards may be
    // set by different runs of either kind, as where b is set at now + 60 and c at now + 120, with
    // a unreachable that time.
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
        // The id is kept to make sure that the run reported is this one and not one recorded
        // before or after it.
        const std::int64_t failedId = history.Record(failed);
        for (const RunRecord& run : c.after) history.Record(run);
        const std::optional<RunSummary> reported = history.UnsettledUnattendedRun();
        EXPECT_EQ(reported.has_value(), c.reported);
        if (reported) {
            EXPECT_EQ(reported->id, failedId);
            // The notice is in cp1251, one byte a letter, so 20 bytes are the first 20 of the 21
            // characters of the expected opening.
            EXPECT_EQ(LastUnattendedRunNotice(reported).substr(0, 20), Cp1251("Автоматический запуск").substr(0, 20));
        }
    }
}
// A result as text, every field of it, for comparing what was recorded with what is read back.
std::string Described(const std::optional<BoardResult>& result) {
    // A missing result has a text of its own, so it cannot pass for a result whose fields are all
    // zero.
    if (!result) return "-";
    // The outcome is written as its number. The test of earlier versions compares with such texts
    // word for word, so renumbering the outcomes would show there.
    std::string text = std::to_string(static_cast<int>(result->outcome)) + " http " + std::to_string(result->httpStatus) +
                       " at " + std::to_string(result->computerTime) + " board " + std::to_string(result->boardTime);
    if (result->precise)
        text += " precise " + std::to_string(result->precise->micros) + "/" + std::to_string(result->precise->uncertaintyMicros);
    return text;
}

// One text for each place in the run, in the order listed. Comparing two such lists therefore also
// checks the order of the boards and that a board listed twice comes back twice.
std::vector<std::string> Described(const std::vector<BoardRunRecord>& boards) {
    std::vector<std::string> texts;
    for (const BoardRunRecord& board : boards)
        texts.push_back(board.group + "/" + board.name + "/" + board.ip + ": " + Described(board.sync) + "; " +
                        Described(board.check));
    return texts;
}

// Results of every kind, over boards numbered across several blocks of the results table, a
// board listed twice and a run in the reverse order, come back field for field; a block whose
// bytes are not results reads as a damaged file.
TEST(RunHistory, EveryResultComesBackAsRecordedWhereverItsBoardIsNumbered) {
    const std::int64_t now = 1'800'000'000;
    // Arguments left out stand for a field without a value: zero for the times and the HTTP
    // status, no precise difference.
    const auto result = [](BoardOutcome outcome, std::int64_t computerTime, std::int64_t boardTime = 0, int http = 0,
                           std::optional<PreciseDifference> precise = std::nullopt) {
        BoardResult r;
        r.outcome = outcome;
        r.computerTime = computerTime;
        r.boardTime = boardTime;
        r.httpStatus = http;
        r.precise = precise;
        return r;
    };
    // Group, name and address follow from i and not from the place k, so both runs mean the same
    // boards. Reversed over 70 boards, the first place holds b69 and the last b0.
    const auto runOver = [&](std::int64_t started, int boards, bool reversed) {
        RunRecord run;
        run.kind = RunKind::Sync;
        run.started = run.ended = started;
        for (int k = 0; k < boards; ++k) {
            const int i = reversed ? boards - 1 - k : k;
            BoardRunRecord board{"G" + std::to_string(i / 20), "b" + std::to_string(i), "10.0." + std::to_string(i) + ".1",
                                 std::nullopt, std::nullopt};
            // Seven shapes in turn: both results, only one of them, or none, with and without an
            // HTTP status and a precise difference. Neighbouring boards thus never share a shape,
            // and one read from its neighbour's place would show.
            switch (i % 7) {
            case 0:
                board.sync = result(BoardOutcome::RtcWritten, started + 1, 0, 0, PreciseDifference{1234, 800});
                board.check = result(BoardOutcome::Checked, started + 2, started + 5);
                break;
            case 1: board.sync = result(BoardOutcome::TimeNotSent, 0, 0, 500); break;
            case 2:
                board.check = result(BoardOutcome::Measured, started + 5, started + 5, 0, PreciseDifference{-2500, 1500});
                break;
            case 3: board.check = result(BoardOutcome::Unreachable, 0); break;
            case 4:
                board.sync = result(BoardOutcome::RtcNotWritten, started + 3);
                board.check = result(BoardOutcome::ReadingFailed, started + 4, 0, 404);
                break;
            case 5: break;  // listed, never reached
            // Times far from the run's start: the check comes 100000 s after it and the board is
            // 400 days ahead, so large distances have to survive storing as well.
            case 6: board.check = result(BoardOutcome::Checked, started + 100000, started + 100000 + 400 * 86400); break;
            }
            run.boards.push_back(board);
        }
        // Lists the board in the fourth place a second time at the end: b3 in the first run and,
        // as 70 - 1 - 3 = 66, b66 in the reversed one. Its check is then replaced, so the two
        // places hold different results and cannot be swapped unnoticed.
        run.boards.push_back(run.boards[3]);
        run.boards.back().check = result(BoardOutcome::Checked, started + 9, started + 8);
        return run;
    };
    TempDir dir;
    const std::string path = HistoryIn(dir);
    std::filesystem::create_directories(dir / "data");
    const RunRecord first = runOver(now, 100, false), second = runOver(now + 3600, 70, true);
    HistoryStore history(path, HistoryStore::Mode::ReadWrite);
    const std::int64_t firstId = history.Record(first), secondId = history.Record(second);
    EXPECT_EQ(Described(history.RunBoards(firstId)), Described(first.boards));
    EXPECT_EQ(Described(history.RunBoards(secondId)), Described(second.boards));

    const std::vector<BoardIdentity> boards = history.Boards();
    // The second run's 70 boards are all among the first run's 100, and a repeated place is no new
    // board.
    ASSERT_EQ(boards.size(), 100u);
    // b3 is listed twice in the first run, b66 twice in the second, and b99 is in the first run
    // alone.
    for (const std::size_t board : {std::size_t{3}, std::size_t{66}, std::size_t{99}}) {
        SCOPED_TRACE(board);
        std::vector<std::string> read, recorded;
        for (const BoardHistoryEntry& entry : history.BoardHistory(boards[board].id))
            read.push_back(Described(entry.sync) + "; " + Described(entry.check));
        // What a board's history should hold: the runs from the oldest on, and within a run each
        // place of the board in listed order. For b3 that makes three entries, two from the first
        // run and one from the second.
        for (const RunRecord* run : {&first, &second})
            for (const BoardRunRecord& place : run->boards)
                if (place.name == boards[board].name) recorded.push_back(Described(place.sync) + "; " + Described(place.check));
        EXPECT_EQ(read, recorded);
    }

    // The cut by one byte comes first because it needs the entries as they were recorded; the
    // others replace the whole block, whatever the pass before left in it.
    for (const char* damage : {"substr(entries, 1, length(entries) - 1)", "x''", "x'FF'", "x'01FFFFFFFFFFFFFFFFFFFF01'"}) {
        SCOPED_TRACE(damage);
        {
            // The store stays open while a second connection changes the block, so RunBoards has
            // to read the file again to notice the damage.
            SqliteDb db(path, SQLITE_OPEN_READWRITE);
            db.Execute((std::string("UPDATE results SET entries = ") + damage + " WHERE run = " + std::to_string(firstId) +
                        " AND block = 0").c_str());
        }
        try {
            // The block is one of several of this run. Damage in it makes the whole read fail,
            // instead of giving the boards of the other blocks as if they were the full list.
            history.RunBoards(firstId);
            ADD_FAILURE() << "read";
        } catch (const HistoryError& error) {
            EXPECT_TRUE(error.damaged());
        }
    }
}

// A history written by the versions that kept one row per board and run (the first of them
// without differences below the second) is brought to this version's file when it is first
// opened, by the window or by a run, and keeps its runs, boards and results.
TEST(RunHistory, AHistoryOfAnEarlierVersionIsBroughtAlongWhenFirstOpened) {
    const std::int64_t started = 1'800'000'000;
    // The tables that versions 1 and 2 have in common; the results table differs and is put
    // together for each case. Board a has id 1 and b has id 2, which the rows inserted below rely
    // on.
    const std::string tables = R"(
CREATE TABLE runs(id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, started INTEGER NOT NULL, ended INTEGER NOT NULL,
  tried INTEGER NOT NULL, set_count INTEGER NOT NULL, checked INTEGER NOT NULL, check_failed INTEGER NOT NULL,
  exit_status INTEGER, log_size INTEGER NOT NULL, log BLOB NOT NULL);
CREATE INDEX runs_started ON runs(started);
CREATE TABLE boards(id INTEGER PRIMARY KEY, group_name BLOB NOT NULL, name BLOB NOT NULL, ip BLOB NOT NULL,
  last_run INTEGER NOT NULL, UNIQUE(group_name, name, ip));
INSERT INTO boards VALUES(1, CAST('G' AS BLOB), CAST('a' AS BLOB), CAST('10.0.0.1' AS BLOB), 1);
INSERT INTO boards VALUES(2, CAST('G' AS BLOB), CAST('b' AS BLOB), CAST('10.0.0.2' AS BLOB), 1);
)";
    struct Case {
        const char* name;
        int version;
        HistoryStore::Mode opening;
    };
    // The window opens the store as ReadOnly, and the file is to be brought along in that mode
    // too, not just when a run is about to write to it.
    for (const Case& c : {Case{"version 1, by the window", 1, HistoryStore::Mode::ReadOnly},
                          Case{"version 2, by the window", 2, HistoryStore::Mode::ReadOnly},
                          Case{"version 2, by a run", 2, HistoryStore::Mode::ReadWrite}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = HistoryIn(dir);
        std::filesystem::create_directories(dir / "data");
        {
            SqliteDb db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            // Version 2 differs from version 1 by four columns, which hold the differences below
            // the second and their uncertainties.
            const std::string precise = c.version == 2 ? ", sync_precise INTEGER, sync_uncertainty INTEGER, "
                                                         "check_precise INTEGER, check_uncertainty INTEGER"
                                                       : "";
            // SQLite keeps user_version in the file for the program's own use. It is set here so
            // that the file says which version wrote it.
            db.Execute((tables + "CREATE TABLE results(run INTEGER NOT NULL, board INTEGER NOT NULL, seq INTEGER NOT NULL, "
                                 "sync_outcome INTEGER, sync_http INTEGER, sync_at INTEGER, check_outcome INTEGER, "
                                 "check_http INTEGER, check_at INTEGER, difference INTEGER" +
                        precise + ", PRIMARY KEY(run, board, seq)) WITHOUT ROWID;" +
                        "PRAGMA user_version=" + std::to_string(c.version))
                           .c_str());
            // The log column holds packed bytes with their unpacked size beside them, so the row
            // is made with the same packer that the store's logs can be read back from.
            LogPacker log;
            log.Add("log\n", 4);
            const PackedLog packed = log.Finish();
            // ?1 is used twice, for the start and the end. Bound parameters carry the packed log
            // as it is, without it having to be written out as SQL text.
            SqliteStatement run(db, "INSERT INTO runs VALUES(1, 1, ?1, ?1, 2, 1, 1, 1, NULL, ?2, ?3)");
            run.Bind(1, started);
            run.Bind(2, packed.size);
            run.Bind(3, packed.bytes);
            run.Run();
            // b, then a listed twice: the second place of a unreached.
            db.Execute("INSERT INTO results(run, board, seq, sync_outcome, sync_http, sync_at, check_outcome, check_http, "
                       "check_at, difference) VALUES(1, 1, 1, 4, 500, NULL, 2, NULL, 3, -7), "
                       "(1, 1, 2, NULL, NULL, NULL, 3, NULL, NULL, NULL), (1, 2, 0, 0, NULL, 1, NULL, NULL, NULL, NULL)");
            // seq = 1 is the first place of board a, the one with a check that read a time. The
            // other rows keep NULL there and must come back without a precise difference.
            if (c.version == 2) db.Execute("UPDATE results SET check_precise = -7250, check_uncertainty = 900 WHERE seq = 1");
        }
        HistoryStore history(path, c.opening);
        const std::vector<RunSummary> runs = history.Runs();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].kind, RunKind::Sync);
        EXPECT_EQ(history.RunLog(1), "log\n");
        const std::string precise = c.version == 2 ? " precise -7250/900" : "";
        // The places come back by seq: b, then a twice. Old rows hold times as seconds from the
        // run's start and the difference as computer minus board, so a check at 3 with a
        // difference of -7 gives started + 3 and a board time of started + 10. A NULL outcome is
        // no result, and a NULL status or time reads as 0.
        EXPECT_EQ(Described(history.RunBoards(1)),
                  (std::vector<std::string>{
                      "G/b/10.0.0.2: 0 http 0 at " + std::to_string(started + 1) + " board 0; -",
                      "G/a/10.0.0.1: 4 http 500 at 0 board 0; 2 http 0 at " + std::to_string(started + 3) + " board " +
                          std::to_string(started + 10) + precise,
                      "G/a/10.0.0.1: -; 3 http 0 at 0 board 0"}));
        // Board 1 is a, and both its places in the one run are entries of its history.
        EXPECT_EQ(history.BoardHistory(1).size(), 2u);
        // Three rows, one for each place, have become a single row for the run.
        EXPECT_EQ(CountRows(path, "results"), 1) << "one block";
        SqliteDb db(path, SQLITE_OPEN_READONLY);
        SqliteStatement version(db, "PRAGMA user_version");
        version.Step();
        // The number in the file itself has changed, so the next opening finds nothing left to
        // convert.
        EXPECT_EQ(version.Int(0), 5);
    }
}

// A board that a stop left untouched is kept as stopped: neither set nor failed, in the counts,
// the board list and the CSV. A history of version 3, which had no such outcome, is brought to
// this version in place when first opened, and keeps its runs.
TEST(RunHistory, ABoardAStopLeftUntouchedIsKeptAsStoppedInAHistoryBroughtFromVersion3) {
    // In a POSIX TZ value the sign is turned round: MSK-3 is three hours ahead of UTC. tzset makes
    // the C library take the change up. The setting holds for the rest of the process.
    setenv("TZ", "MSK-3", 1);
    tzset();
    TempDir dir;
    const std::string path = HistoryIn(dir);
    std::filesystem::create_directories(dir / "data");
    {
        HistoryStore history(path, HistoryStore::Mode::ReadWrite);
        history.Record(RunAt(1'800'000'000, {"earlier"}));
    }
    {
        SqliteDb db(path, SQLITE_OPEN_READWRITE);
        // Takes a file of the present version back to version 3 by removing what came later. The
        // number has to go down as well, since it is what marks the file as one still to be
        // brought along.
        db.Execute("DROP TABLE run_references; DROP TABLE visit_marks; ALTER TABLE boards DROP COLUMN failing; "
                   "PRAGMA user_version=3");
    }
    HistoryStore history(path, HistoryStore::Mode::ReadOnly);
    ASSERT_EQ(history.Runs().size(), 1u);
    EXPECT_EQ(history.RunLog(history.Runs()[0].id), "log 1800000000");
    {
        // Looked up before anything is recorded, so it is the ReadOnly opening alone that brought
        // the file to version 5.
        SqliteDb db(path, SQLITE_OPEN_READONLY);
        SqliteStatement version(db, "PRAGMA user_version");
        version.Step();
        EXPECT_EQ(version.Int(0), 5);
    }

    BoardResult stopped;
    stopped.outcome = BoardOutcome::Stopped;
    BoardResult set;
    set.outcome = BoardOutcome::RtcWritten;
    set.computerTime = 1'800'000'101;
    RunRecord run;
    run.kind = RunKind::Sync;
    run.started = run.ended = 1'800'000'100;
    run.tried = 2;
    run.set = 1;
    // The stop is met at both points: the first board was set and only its check was stopped, the
    // second was stopped before its synchronisation and has no check at all.
    run.boards = {{"G", "before the stop", "10.0.0.1", set, stopped}, {"G", "parked", "10.0.0.2", stopped, std::nullopt}};
    // A temporary store writes the run and closes at the end of the statement. The ReadOnly store
    // opened earlier stays open and has to see the new run in the reads that follow.
    const std::int64_t id = HistoryStore(path, HistoryStore::Mode::ReadWrite).Record(run);

    const std::vector<BoardRunRecord> boards = history.RunBoards(id);
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0].check->outcome, BoardOutcome::Stopped);
    EXPECT_EQ(boards[1].sync->outcome, BoardOutcome::Stopped);
    for (const BoardRunRecord& board : boards) EXPECT_FALSE(BoardFailed(board)) << board.name;
    // Runs() starts with the newest run, the one just recorded. Its first board does have a check
    // result, but a stopped one is not counted as failed.
    EXPECT_EQ(history.Runs()[0].checkFailed, 0);
    const std::string csv = RunCsv(history.Runs()[0], boards);
    EXPECT_NE(csv.find("G;parked;10.0.0.2;Опрос остановлен;;;;;\r\n"), std::string::npos) << csv;
}

// A version 3 history gains the table of each run's reference in place, once, its runs kept;
// the runs recorded after carry their reference, those before read as against the computer's
// clock.
TEST(RunHistory, AVersion3HistoryGainsTheRunsReferences) {
    TempDir dir;
    const std::string path = HistoryIn(dir);
    std::filesystem::create_directories(dir / "data");
    {
        SqliteDb db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // Written out in full instead of cutting down a present file, so the starting point does
        // not shift when the store's own tables change. The results table stays empty, as the run
        // tried no boards.
        db.Execute(R"(
CREATE TABLE runs(id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, started INTEGER NOT NULL, ended INTEGER NOT NULL,
  tried INTEGER NOT NULL, set_count INTEGER NOT NULL, checked INTEGER NOT NULL, check_failed INTEGER NOT NULL,
  exit_status INTEGER, log_size INTEGER NOT NULL, log BLOB NOT NULL);
CREATE INDEX runs_started ON runs(started);
CREATE TABLE boards(id INTEGER PRIMARY KEY, group_name BLOB NOT NULL, name BLOB NOT NULL, ip BLOB NOT NULL,
  last_run INTEGER NOT NULL, UNIQUE(group_name, name, ip));
CREATE TABLE results(run INTEGER NOT NULL, block INTEGER NOT NULL, entries BLOB NOT NULL, PRIMARY KEY(run, block))
  WITHOUT ROWID;
PRAGMA user_version=3;
)");
        LogPacker log;
        log.Add("old\n", 4);
        const PackedLog packed = log.Finish();
        SqliteStatement run(db, "INSERT INTO runs VALUES(1, 2, 1800000000, 1800000001, 0, 0, 0, 0, 0, ?1, ?2)");
        run.Bind(1, packed.size);
        run.Bind(2, packed.bytes);
        run.Run();
    }
    {
        HistoryStore history(path, HistoryStore::Mode::ReadWrite);
        ASSERT_EQ(history.Runs().size(), 1u);
        EXPECT_EQ(history.RunLog(1), "old\n");
        // The old run has no row in the new table, and that reads as no reference, not as one with
        // zeros.
        EXPECT_FALSE(history.RunReference(1).has_value());
        RunRecord record = RunAt(1'800'086'400, {"a"}, RunKind::Unattended);
        // The fields are filled by position: servers, agreeing, addresses, offset, bound. The
        // values all differ, so two columns exchanged in storing would show in the checks below.
        record.reference = RunReferenceFacts{"10.0.0.5:123 10.0.0.6:123", 2, 3, 2'000'250, 2'700};
        const std::int64_t id = history.Record(record);
        const std::optional<RunReferenceFacts> reference = history.RunReference(id);
        ASSERT_TRUE(reference.has_value());
        EXPECT_EQ(reference->servers, "10.0.0.5:123 10.0.0.6:123");
        EXPECT_EQ(reference->agreeing, 2);
        EXPECT_EQ(reference->addresses, 3);
        EXPECT_EQ(reference->offset, 2'000'250);
        EXPECT_EQ(reference->bound, 2'700);
    }
    // Opened again it is not changed again.
    HistoryStore again(path, HistoryStore::Mode::ReadWrite);
    EXPECT_EQ(again.Runs().size(), 2u);
    // Only the run recorded with a reference has a row. Neither the conversion nor the second
    // opening adds one for the old run.
    EXPECT_EQ(CountRows(path, "run_references"), 1);
    SqliteDb db(path, SQLITE_OPEN_READONLY);
    SqliteStatement version(db, "PRAGMA user_version");
    version.Step();
    EXPECT_EQ(version.Int(0), 5);
}

TEST(RunHistory, CsvTextsAreForARussianSpreadsheet) {
    // The expected texts hold local times: 1800000000 is 08:00:00 UTC on 15.01.2027, written as
    // 11:00:00 three hours ahead. Without a fixed zone they would depend on the computer.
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
    // The names go in as cp1251 and the text comes out as UTF-8 with a byte order mark. A field
    // with a semicolon or quotes is put in quotes, and its own quotes are doubled. The difference
    // is computer minus board, 3 - 5 = -2. A row without a check keeps its empty fields, so every
    // row has nine.
    EXPECT_EQ(csv,
              "\xEF\xBB\xBF"
              "Синхронизация;15.01.2027 11:00:00;1 из 2\r\n"
              "Группа;Узел;Адрес;Синхронизация;Время отправки;Проверка;Время компьютера;Время на блоке;Разница, с\r\n"
              "\"Цех; \"\"север\"\"\";Щит 1;10.0.0.1;Время установлено;15.01.2027 11:00:01;Время получено;"
              "15.01.2027 11:00:03;15.01.2027 11:00:05;-2\r\n"
              "G;B;10.0.0.2;Не удалось отправить время (HTTP 500);;;;;\r\n");

    // A precise check's row has the board's time and the difference to the nearest second, as a
    // check's, and a measured board is no failure.
    RunSummary precise = run;
    precise.kind = RunKind::PreciseCheck;
    BoardResult measured;
    measured.outcome = BoardOutcome::Measured;
    measured.computerTime = run.started + 3;
    measured.boardTime = run.started + 5;
    // -2250000 microseconds are -2.25 s, which the row shows as -2, the nearest second.
    measured.precise = PreciseDifference{-2'250'000, 1500};
    EXPECT_NE(RunCsv(precise, {{"G", "M", "10.0.0.3", std::nullopt, measured}})
                  .find("G;M;10.0.0.3;;;Разница измерена;15.01.2027 11:00:03;15.01.2027 11:00:05;-2\r\n"),
              std::string::npos);
    EXPECT_FALSE(BoardFailed({"G", "M", "10.0.0.3", std::nullopt, measured}));
    EXPECT_TRUE(BoardFailed({"G", "B", "10.0.0.2", failed, std::nullopt}));

    // Texts from the board list that a spreadsheet would evaluate are written as text; the
    // program's own numbers stay numbers.
    const std::string formulas = RunCsv(run, {{"=1+2", "+7", "-5", failed, std::nullopt},
                                              {"@SUM(A1)", "a=b", "\t1", failed, std::nullopt}});
    // A leading =, +, -, @ or tab gets an apostrophe before it. "a=b" stays as it is, since the
    // sign is not its first character, and so does the -2 of the difference column above.
    EXPECT_NE(formulas.find("\r\n'=1+2;'+7;'-5;Не удалось"), std::string::npos) << formulas;
    EXPECT_NE(formulas.find("\r\n'@SUM(A1);a=b;'\t1;Не удалось"), std::string::npos) << formulas;

    // A long board name gives a file name that the file system takes.
    std::string longName = "x", cutName = "x";
    // 131 bytes in cp1251 but 1 + 130 * 2 = 261 in UTF-8, more than the 255 bytes that common
    // Linux file systems allow for a name. The cut name has 1 + 59 * 2 = 119 bytes. The leading x
    // makes the count odd, so a cut at 120 would fall inside a letter.
    for (int i = 0; i < 130; ++i) longName += Cp1251("Щ");
    for (int i = 0; i < 59; ++i) cutName += "Щ";
    const std::string fileName = BoardCsvFileName({1, "G", longName, "10.0.0.1"});
    EXPECT_EQ(fileName, cutName + ".csv") << "cut before a character, never inside one";
    TempDir dir;
    // The name is tried on the real file system, in writing and in reading back.
    WriteWholeFile(dir / fileName, "x");
    EXPECT_EQ(ReadWholeFile(dir / fileName), "x");
    // The slash would be taken as a folder and the colon is not allowed in Windows file names;
    // each becomes an underscore.
    EXPECT_EQ(BoardCsvFileName({1, "G", "a/b:c", "10.0.0.1"}), "a_b_c.csv");
}

}  // namespace
