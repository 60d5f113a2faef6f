// Runs recorded into the history, against real SQLite files in temporary folders: runs of each
// kind recorded from real runs against the board simulator, and a history that cannot be written
// (locked, read-only, disk full, damaged, newer) never changing the run.

#include "history/history_store.h"
#include "history/history_text.h"
#include "operations/run_recorder.h"
#include "operations/run_sequence.h"
#include "operations/runs.h"
#include "store/cp1251.h"
#include "support/boardsim.h"
#include "support/history_files.h"
#include "support/run_fronts.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <grp.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const BoardRunRecord& Find(const std::vector<BoardRunRecord>& boards, const std::string& name) {
    for (const BoardRunRecord& board : boards)
        if (board.name == name) return board;
    throw std::runtime_error("no board " + name);
}

TEST(RunHistory, EachRunKindIsRecordedWithItsLogCountsAndBoardOutcomes) {
    setenv("TZ", "MSK-3", 1);
    tzset();
    SimBoard httpError = SimBoardOf("http", "http_error");
    httpError.httpStatus = 503;
    BoardSim sim({SimBoardOf("ok", "none", -125), SimBoardOf("off", "offline"), SimBoardOf("rtc", "rtc_fails"), httpError,
                  SimBoardOf("type", "no_systime")});
    NodeList list;
    list.groups = {{Cp1251("Цех 1"), {sim.Node("ok"), sim.Node("off"), sim.Node("rtc")}},
                   {"G2", {sim.Node("http"), sim.Node("type")}}};
    TempDir dir;
    const std::string path = HistoryIn(dir);

    // A check, a synchronisation followed by its check, and an unattended run, each through the
    // one run sequence, with the passes the window-less run uses.
    const RunFront front = PlainRunFront(path);
    std::ostringstream checkLog, syncLog, unattendedLog;
    const std::time_t before = std::time(nullptr);
    NodeList checked = list, synchronised = list, unattended = list;
    RunBoards(RunKind::Check, checked, checkLog, front);
    RunBoards(RunKind::Sync, synchronised, syncLog, front);
    EXPECT_EQ(UnattendedExitStatus(RunBoards(RunKind::Unattended, unattended, unattendedLog, front), unattended), 1);
    for (const std::string& log : {checkLog.str(), syncLog.str(), unattendedLog.str()})
        EXPECT_EQ(log.find(Cp1251("История запусков")), std::string::npos) << "recorded without a word";

    HistoryStore history(path, HistoryStore::Mode::ReadOnly);
    const std::vector<RunSummary> runs = history.Runs();
    ASSERT_EQ(runs.size(), 3u);
    // Newest first; runs within one second keep the order they were recorded in.
    EXPECT_EQ(runs[0].kind, RunKind::Unattended);
    EXPECT_EQ(runs[1].kind, RunKind::Sync);
    EXPECT_EQ(runs[2].kind, RunKind::Check);
    EXPECT_EQ(runs[0].exitStatus, 1);
    EXPECT_EQ(runs[1].exitStatus, std::nullopt);
    EXPECT_EQ(RunResultText(runs[0]), "3 из 5");  // ok, rtc (time sent) and type
    EXPECT_EQ(RunResultText(runs[1]), "3 из 5");
    EXPECT_EQ(RunResultText(runs[2]), "проверено 2, с ошибкой 3");
    for (const RunSummary& run : runs) {
        EXPECT_GE(run.started, before);
        EXPECT_GE(run.ended, run.started);
    }
    EXPECT_EQ(history.RunLog(runs[2].id), checkLog.str());
    EXPECT_EQ(history.RunLog(runs[1].id), syncLog.str());
    EXPECT_EQ(history.RunLog(runs[0].id), unattendedLog.str());

    const std::vector<BoardRunRecord> checkedBoards = history.RunBoards(runs[2].id);
    ASSERT_EQ(checkedBoards.size(), 5u);
    EXPECT_EQ(checkedBoards[0].group, Cp1251("Цех 1"));
    EXPECT_EQ(checkedBoards[0].name, "ok");
    EXPECT_EQ(checkedBoards[0].ip, sim.Address("ok"));
    EXPECT_EQ(checkedBoards[3].group, "G2");
    struct Expected {
        const char* board;
        std::optional<BoardOutcome> check;
        int checkStatus;
        std::optional<BoardOutcome> sync;
        int syncStatus;
    };
    // Check run: no synchronisation part.
    for (const Expected& e : std::vector<Expected>{
             {"ok", BoardOutcome::Checked, 0, std::nullopt, 0},
             {"off", BoardOutcome::Unreachable, 0, std::nullopt, 0},
             {"rtc", BoardOutcome::Checked, 0, std::nullopt, 0},
             {"http", BoardOutcome::ReadingFailed, 503, std::nullopt, 0},
             {"type", BoardOutcome::WrongBoardType, 0, std::nullopt, 0},
         }) {
        SCOPED_TRACE(e.board);
        const BoardRunRecord& board = Find(checkedBoards, e.board);
        ASSERT_TRUE(board.check.has_value());
        EXPECT_EQ(board.check->outcome, *e.check);
        EXPECT_EQ(board.check->httpStatus, e.checkStatus);
        EXPECT_FALSE(board.sync.has_value());
    }
    // The board 125 s behind before it was set, with both clocks of the check.
    const BoardResult& behind = *Find(checkedBoards, "ok").check;
    EXPECT_NEAR(static_cast<double>(behind.computerTime - behind.boardTime), 125, 1);
    EXPECT_GE(behind.computerTime, before);
    EXPECT_EQ(DifferenceText(Find(checkedBoards, "ok").check).substr(0, 7), "00:02:0");

    // Synchronisation with its check, and the unattended run without one.
    for (const RunSummary& run : {runs[1], runs[0]}) {
        const bool withCheck = run.kind == RunKind::Sync;
        const std::vector<BoardRunRecord> boards = history.RunBoards(run.id);
        ASSERT_EQ(boards.size(), 5u);
        for (const Expected& e : std::vector<Expected>{
                 {"ok", BoardOutcome::Checked, 0, BoardOutcome::RtcWritten, 0},
                 {"off", BoardOutcome::Unreachable, 0, BoardOutcome::Unreachable, 0},
                 {"rtc", BoardOutcome::Checked, 0, BoardOutcome::RtcNotWritten, 0},
                 {"http", BoardOutcome::ReadingFailed, 503, BoardOutcome::TimeNotSent, 503},
                 {"type", BoardOutcome::WrongBoardType, 0, BoardOutcome::RtcWritten, 0},
             }) {
            SCOPED_TRACE(std::string(e.board) + " " + RunKindText(run.kind));
            const BoardRunRecord& board = Find(boards, e.board);
            ASSERT_TRUE(board.sync.has_value());
            EXPECT_EQ(board.sync->outcome, *e.sync);
            EXPECT_EQ(board.sync->httpStatus, e.syncStatus);
            EXPECT_EQ(board.check.has_value(), withCheck);
            if (withCheck) {
                EXPECT_EQ(board.check->outcome, *e.check);
            }
            if (board.sync->outcome == BoardOutcome::RtcWritten) {
                EXPECT_GE(board.sync->computerTime, before);
            }
        }
        if (withCheck) {
            const BoardResult& set = *Find(boards, "ok").check;
            EXPECT_NEAR(static_cast<double>(set.computerTime - set.boardTime), 0, 1);
        }
    }
    // Each board is kept once, whatever the number of runs.
    EXPECT_EQ(history.Boards().size(), 5u);
}

// A precise check over a board ahead by a fraction of a second behind a network of its own, and
// one that cannot be reached: its log gives the board's difference in milliseconds and the
// line after the last board; the history keeps the run as its own kind and the difference below
// the second, within its uncertainty of the simulator's truth, beside the check before it.
TEST(RunHistory, APreciseCheckIsRecordedWithEachBoardsDifferenceBelowTheSecond) {
    SimBoard ahead = SimBoardOf("ahead", "none", 2.3456);
    ahead.delay = 0.004;
    ahead.jitter = 0.001;
    BoardSim sim({ahead, SimBoardOf("off", "offline")});
    NodeList list;
    list.groups = {{"G", {sim.Node("ahead"), sim.Node("off")}}};
    TempDir dir;
    const std::string path = HistoryIn(dir);
    RunFront front;
    front.check = [](NodeList& boards, std::ostream& log, BoardOutcomes* outcomes) {
        RunCheck(boards, log, nullptr, kDefaultParallel, outcomes);
    };
    front.historyPath = path;
    front.preciseCheck = [](NodeList& boards, std::ostream& log, BoardOutcomes* outcomes) {
        RunPreciseCheck(boards, log, nullptr, kDefaultParallel, outcomes);
    };

    NodeList earlier = list;
    std::ostringstream earlierLog;
    RunBoards(RunKind::Check, earlier, earlierLog, front);

    std::ostringstream log;
    RunBoards(RunKind::PreciseCheck, list, log, front);
    const double truth = -sim.BoardState("ahead").at("offset").get<double>() * 1e6;

    const std::string text = Cp1251ToUtf8(log.str());
    const std::string aheadBlock = "ahead " + sim.Address("ahead") + "\nАвторизация прошла успешно\nРазница: -00:00:02,3";
    EXPECT_EQ(text.find("Группа G\n" + aheadBlock), 0u) << text;
    EXPECT_NE(text.find("off " + sim.Address("off") + "\nБлок недоступен\n\nТочно измерено 1 из 2 узлов; разница по модулю: "
                        "95-й процентиль 00:00:02,3"),
              std::string::npos)
        << text;
    // The tree's columns as a check fills them, the difference to the nearest second.
    EXPECT_EQ(list.groups[0].nodes[0].difference, Cp1251("-00:00:02"));

    HistoryStore history(path, HistoryStore::Mode::ReadOnly);
    const std::vector<RunSummary> runs = history.Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].kind, RunKind::PreciseCheck);
    EXPECT_EQ(RunKindText(runs[0].kind), "Точная проверка");
    EXPECT_EQ(RunResultText(runs[0]), "измерено 1, с ошибкой 1");
    EXPECT_EQ(history.RunLog(runs[0].id), log.str());
    const std::vector<BoardRunRecord> measuredBoards = history.RunBoards(runs[0].id);
    const BoardResult& measured = *Find(measuredBoards, "ahead").check;
    ASSERT_EQ(measured.outcome, BoardOutcome::Measured);
    ASSERT_TRUE(measured.precise.has_value());
    EXPECT_LE(std::abs(static_cast<double>(measured.precise->micros) - truth),
              static_cast<double>(measured.precise->uncertaintyMicros) + 1000);
    EXPECT_EQ(measured.computerTime - measured.boardTime, -2);
    EXPECT_EQ(Find(measuredBoards, "off").check->outcome, BoardOutcome::Unreachable);
    EXPECT_EQ(Find(history.RunBoards(runs[1].id), "ahead").check->outcome, BoardOutcome::Checked);
}

TEST(PreciseSummaryText, DifferencesOfASecondAndMoreAsTimeDifferences) {
    EXPECT_EQ(PreciseSummaryText({}, 3), Cp1251("Точно измерено 0 из 3 узлов"));
    EXPECT_EQ(PreciseSummaryText({12'400, 93'600'000'000}, 2),
              Cp1251("Точно измерено 2 из 2 узлов; разница по модулю: 95-й процентиль 1 дней 02:00:00,000, "
                     "наибольшая 1 дней 02:00:00,000"));
    EXPECT_EQ(PreciseSummaryText({12'400, 300}, 2),
              Cp1251("Точно измерено 2 из 2 узлов; разница по модулю: 95-й процентиль 12 мс, наибольшая 12 мс"));
}

// The recorder compresses the log as the run writes it and reads the boards from the run's own
// list: a long log written in pieces of every size, single characters included, with bytes of
// every value, comes back as the run's log stream received it; the boards come back in the
// run's order, a board listed twice as two entries of one board, a board the run never reached
// left out, and a board of an earlier run under its earlier number.
TEST(RunHistory, RecordedRunHoldsTheLogAsWrittenAndTheBoardsOfTheRunsList) {
    TempDir dir;
    const std::string path = HistoryIn(dir);
    BoardResult checked;
    checked.outcome = BoardOutcome::Checked;
    checked.computerTime = 1'800'000'000;
    checked.boardTime = checked.computerTime - 7;
    BoardResult unreachable;
    unreachable.outcome = BoardOutcome::Unreachable;

    const auto record = [&](const NodeList& list, const BoardOutcomes& outcomes, const std::string& text) {
        std::ostringstream log;
        RunRecorder recorder(RunKind::Check, log, path);
        // Pieces of 1 to 9,000 bytes, each third one a character at a time.
        std::size_t at = 0;
        for (std::size_t piece = 1; at < text.size(); piece = piece * 7 % 9001 + 1) {
            const std::size_t size = std::min(piece, text.size() - at);
            if (piece % 3 == 0) {
                for (std::size_t i = 0; i < size; ++i) recorder.Log().put(text[at + i]);
            } else {
                recorder.Log().write(text.data() + at, static_cast<std::streamsize>(size));
            }
            at += size;
        }
        recorder.AddCheck(list, outcomes);
        EXPECT_TRUE(recorder.Finish());
        EXPECT_EQ(log.str(), text) << "the run's own log";
    };

    const auto Board = [](const char* ip, const char* name) {
        NodeParams board;
        board.ip = ip;
        board.name = name;
        return board;
    };
    NodeList first;
    first.groups = {{"G1", {Board("10.0.0.1", "a"), Board("10.0.0.2", "b")}}};
    record(first, {checked, unreachable}, "short log\n");

    // Three megabytes that compress poorly: many chunks of compressed output.
    std::string text;
    std::uint32_t noise = 12345;
    for (int i = 0; i < 3'000'000; ++i) {
        noise = noise * 1103515245u + 12345u;
        text += i % 100 == 99 ? '\n' : static_cast<char>(noise >> 24);
    }
    NodeList second;
    second.groups = {{"G2", {Board("10.0.0.9", "new"), Board("10.0.0.2", "b")}},
                     {"G1", {Board("10.0.0.2", "b"), Board("10.0.0.3", "stopped before"),
                             Board("10.0.0.2", "b")}}};
    record(second, {checked, unreachable, unreachable, std::nullopt, checked}, text);

    HistoryStore history(path, HistoryStore::Mode::ReadOnly);
    const std::vector<RunSummary> runs = history.Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(history.RunLog(runs[1].id), "short log\n");
    EXPECT_TRUE(history.RunLog(runs[0].id) == text) << "the long log read back";
    EXPECT_EQ(runs[0].checked, 2);
    EXPECT_EQ(runs[0].checkFailed, 2);

    const std::vector<BoardRunRecord> boards = history.RunBoards(runs[0].id);
    const std::vector<std::pair<std::string, std::string>> expected{{"G2", "new"}, {"G2", "b"}, {"G1", "b"}, {"G1", "b"}};
    ASSERT_EQ(boards.size(), expected.size());
    for (std::size_t i = 0; i < boards.size(); ++i) {
        EXPECT_EQ(boards[i].group, expected[i].first) << i;
        EXPECT_EQ(boards[i].name, expected[i].second) << i;
    }
    EXPECT_EQ(boards[3].check->outcome, BoardOutcome::Checked);
    EXPECT_EQ(boards[3].check->computerTime - boards[3].check->boardTime, 7);
    EXPECT_FALSE(boards[0].sync.has_value());

    // G1/b of the first run kept its number, every board is there once.
    const std::vector<BoardIdentity> known = history.Boards();
    ASSERT_EQ(known.size(), 4u);
    EXPECT_EQ(known[1].group + "/" + known[1].name, "G1/b");
    EXPECT_EQ(known[2].group + "/" + known[2].name, "G2/new");
    EXPECT_EQ(known[3].group + "/" + known[3].name, "G2/b");
}

// A run recorded in a child process, so that the child can be restricted (another user, a file
// size limit) without touching the test. Returns what the run's log stream received.
struct ChildRun {
    int status = -1;
    std::string log;
};

const char* const kRunLines = "Группа G\nok 127.0.0.1\nАвторизация прошла успешно\n\n";

ChildRun RecordInChild(const std::string& path, const std::function<void()>& restrict) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        restrict();
        std::ostringstream log;
        RunRecorder recorder(RunKind::Check, log, path);
        recorder.Log() << Cp1251(kRunLines);
        BoardResult checked;
        checked.outcome = BoardOutcome::Checked;
        checked.computerTime = std::time(nullptr);
        checked.boardTime = checked.computerTime - 5;
        NodeList list;
        list.groups = {{"G", {NodeParams{"127.0.0.1", "ok", "admin", "", "", "", ""}}}};
        recorder.AddCheck(list, {checked});
        recorder.Finish();
        const std::string text = log.str();
        const bool written = write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        _exit(written ? 0 : 3);
    }
    close(fds[1]);
    ChildRun result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.log.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Takes the rights of an ordinary user, which the permission bits then bind (also when the
// test runs as root).
void BecomeOrdinaryUser() {
    if (geteuid() != 0) return;
    const gid_t nogroup = 65534;
    if (setgroups(1, &nogroup) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(4);
}

void LimitFileSize() {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1024, 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
}

class HistoryFailure : public testing::Test {
protected:
    void SetUp() override {
        // Another user must be able to reach the folder to find it read-only.
        std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                     std::filesystem::perms::others_exec);
        const ChildRun first = RecordInChild(path, [] {});
        ASSERT_EQ(first.status, 0);
        ASSERT_EQ(first.log, Cp1251(kRunLines));
        ASSERT_EQ(CountRows(path, "runs"), 1);
    }

    TempDir dir;
    const std::string path = HistoryIn(dir);
};

TEST_F(HistoryFailure, HistoryThatCannotBeWrittenCostsTheRunNothingButOneLine) {
    struct Case {
        const char* name;
        std::function<void()> prepare;   // in the test, before the run
        std::function<void()> restrict;  // in the run's process
        const char* reason;
    };
    sqlite3* holder = nullptr;
    const std::string dataDir = dir / "data";
    const std::vector<Case> cases = {
        {"locked by another copy",
         [&] {
             sqlite3_open(path.c_str(), &holder);
             ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE; DELETE FROM results;", nullptr, nullptr, nullptr), SQLITE_OK);
         },
         [] {}, "файл занят другой копией программы"},
        {"read-only",
         [&] {
             std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                    std::filesystem::perms::others_read);
             std::filesystem::permissions(dataDir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                                       std::filesystem::perms::others_read |
                                                       std::filesystem::perms::others_exec);
         },
         BecomeOrdinaryUser, nullptr},
        {"disk full", [] {}, LimitFileSize, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const std::string before = ReadWholeFile(path);
        const ChildRun run = RecordInChild(path, c.restrict);
        if (holder) {
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
            holder = nullptr;
        }
        std::filesystem::permissions(dataDir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);

        EXPECT_EQ(run.status, 0);
        const std::string prefix = Cp1251(kRunLines) + Cp1251("История запусков не записана: ");
        EXPECT_EQ(run.log.substr(0, prefix.size()), prefix) << Cp1251ToUtf8(run.log);
        EXPECT_EQ(std::count(run.log.begin(), run.log.end(), '\n'), 5) << "one line more than the run's";
        std::cout << c.name << ": " << Cp1251ToUtf8(run.log.substr(std::min(run.log.size(), prefix.size())));
        if (c.reason) {
            EXPECT_EQ(Cp1251ToUtf8(run.log.substr(prefix.size())), std::string(c.reason) + "\n");
        }
        // The earlier run is still there, nothing else was added, nothing set aside.
        EXPECT_EQ(CountRows(path, "runs"), 1);
        EXPECT_EQ(CountRows(path, "results"), 1);
        EXPECT_EQ(ReadWholeFile(path), before);
        for (const auto& entry : std::filesystem::directory_iterator(dataDir))
            EXPECT_EQ(entry.path().filename().string().find("damaged"), std::string::npos);
    }
}

TEST_F(HistoryFailure, DamagedHistoryIsSetAsideOnceAndANewOneStarted) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> damage;
    };
    const std::vector<Case> cases = {
        {"not a database", [](const std::string&) { return std::string(8192, 'x'); }},
        {"header overwritten",
         [](const std::string& content) { return std::string(100, '\x7f') + content.substr(100); }},
        {"schema page garbled",
         [](const std::string& content) {
             std::string damaged = content;
             for (std::size_t i = 100; i < 4096 && i < damaged.size(); ++i) damaged[i] = static_cast<char>(i * 7);
             return damaged;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged = c.damage(ReadWholeFile(path));
        WriteWholeFile(path, damaged);

        const ChildRun run = RecordInChild(path, [] {});
        const ChildRun next = RecordInChild(path, [] {});

        EXPECT_EQ(run.status, 0);
        const std::string log = Cp1251ToUtf8(run.log);
        const std::string expected = std::string(kRunLines) + "История запусков была повреждена: файл сохранён как history-damaged-";
        EXPECT_EQ(log.substr(0, expected.size()), expected) << log;
        EXPECT_NE(log.find(".db, начата новая история\n"), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5);
        EXPECT_EQ(next.log, Cp1251(kRunLines)) << "told once";

        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "data"))
            if (entry.path().filename().string().rfind("history-damaged-", 0) == 0 && entry.path().extension() == ".db")
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(ReadWholeFile(aside[0].string()), damaged);
        for (const auto& entry : std::filesystem::directory_iterator(dir / "data"))
            if (entry.path().filename().string().rfind("history-damaged-", 0) == 0) std::filesystem::remove(entry.path());
        // The new history holds the two runs made since.
        EXPECT_EQ(CountRows(path, "runs"), 2);
    }
}

// A history written by a newer version of the program (a rollback to this one) is left as it
// is: nothing recorded into it, nothing set aside, one line in the run's log.
TEST_F(HistoryFailure, NewerHistoryIsLeftAsItIs) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=6", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const std::string before = ReadWholeFile(path);

    const ChildRun run = RecordInChild(path, [] {});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Cp1251ToUtf8(run.log),
              std::string(kRunLines) + "История запусков не записана: файл записан более новой версией программы\n");
    EXPECT_EQ(ReadWholeFile(path), before);
    for (const auto& entry : std::filesystem::directory_iterator(dir / "data"))
        EXPECT_EQ(entry.path().filename().string().find("damaged"), std::string::npos);
    try {
        HistoryStore history(path, HistoryStore::Mode::ReadOnly);
        ADD_FAILURE() << "opened";
    } catch (const HistoryError& error) {
        EXPECT_FALSE(error.damaged());
        EXPECT_STREQ(error.what(), "файл записан более новой версией программы");
    }
}

// Two copies that start the same new history at the same moment (the daily task fires as the
// window starts) both record their runs; the files are their owner's alone.
TEST(RunHistory, TwoCopiesStartingANewHistoryTogetherBothRecordForTheOwnerAlone) {
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        TempDir dir;
        const std::string path = HistoryIn(dir);
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> children;
        for (int copy = 0; copy < 2; ++copy) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(go[1]);
                char signal;
                if (read(go[0], &signal, 1) != 1) _exit(3);
                std::ostringstream log;
                RunRecorder recorder(RunKind::Check, log, path);
                recorder.Log() << "copy " << copy << "\n";
                _exit(recorder.Finish() ? 0 : 1);
            }
            children.push_back(pid);
        }
        close(go[0]);
        ASSERT_EQ(write(go[1], "go", 2), 2);
        close(go[1]);
        for (const pid_t pid : children) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a line about the history was logged";
        }
        EXPECT_EQ(CountRows(path, "runs"), 2);
        if (trial == 0) {
            // The WAL and shared-memory files live while a connection is open.
            HistoryStore open(path, HistoryStore::Mode::ReadWrite);
            for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
                SCOPED_TRACE(file);
                struct stat info{};
                ASSERT_EQ(stat(file.c_str(), &info), 0);
                EXPECT_EQ(info.st_mode & 0777, 0600u);
            }
        }
    }
}

}  // namespace

// An unattended run that could not read its board list is recorded as failed, and the next
// start with a window says so, though no board was tried.
TEST(RunHistory, ARunThatFailedBeforeItsBoardsIsRecordedAndToldAtTheNextStart) {
    TempDir dir;
    const std::string path = dir / "history.db";
    std::ostringstream log;
    const std::string line = Cp1251("Не удалось прочитать файл узлов /site/data/data.ini: Permission denied\n");
    // The metrics file's folder is missing: one line more, the run recorded all the same.
    const MetricsTarget metrics{dir / "missing/horolan.prom", {}};
    EXPECT_EQ(FailUnattendedRun(line, log, path, metrics), 1);
    EXPECT_EQ(log.str().rfind(line + Cp1251("Файл метрик не записан: "), 0), 0u) << log.str();

    HistoryStore history(path, HistoryStore::Mode::ReadOnly);
    const std::optional<RunSummary> run = history.LastRun(RunKind::Unattended);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->exitStatus, 1);
    EXPECT_EQ(run->tried, 0);
    EXPECT_EQ(history.RunLog(run->id), line);
    EXPECT_EQ(RunResultText(*run), "не выполнен");
    ASSERT_TRUE(history.UnsettledUnattendedRun().has_value()) << "the run is told at the next start";
    const std::string notice = Cp1251ToUtf8(LastUnattendedRunNotice(run));
    EXPECT_EQ(notice, "Автоматический запуск " + DateTimeText(run->started) +
                          " не выполнен. Подробности: меню «Файл», «История запусков…»\n");
}

// A daily task aimed at a data folder without boards fails: recorded as failed, with the line
// saying why, and told at the next start, like any night that set no board.
TEST(RunHistory, AnUnattendedRunWithoutBoardsFailsAndIsToldAtTheNextStart) {
    TempDir dir;
    const std::string path = HistoryIn(dir);
    NodeList empty;
    std::ostringstream log;

    const SyncCounts counts = RunBoards(RunKind::Unattended, empty, log, PlainRunFront(path));

    EXPECT_EQ(UnattendedExitStatus(counts, empty), 1);
    EXPECT_EQ(Cp1251ToUtf8(log.str()), "Успешно синхронизированно 0 из 0 узлов\n"
                                       "В списке узлов нет ни одного узла: синхронизировать нечего\n");
    HistoryStore history(path, HistoryStore::Mode::ReadOnly);
    const std::optional<RunSummary> run = history.LastRun(RunKind::Unattended);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->exitStatus, 1);
    EXPECT_EQ(RunResultText(*run), "не выполнен");
    EXPECT_EQ(history.RunLog(run->id), log.str());
    EXPECT_TRUE(history.UnsettledUnattendedRun().has_value()) << "the run is told at the next start";
}

// The unattended run answers for every board of its list: stopped after its first board, it
// counts the boards it never reached as not set, fails, and keeps them in the history, so that
// the next start tells of them.
TEST(RunHistory, AnUnattendedRunStoppedAfterItsFirstBoardCountsTheOthersAsNotSet) {
    BoardSim sim({SimBoardOf("a", "none", 500), SimBoardOf("b", "none", 500), SimBoardOf("c", "none", 500)});
    NodeList list;
    list.groups = {{"G", {sim.Node("a"), sim.Node("b"), sim.Node("c")}}};
    TempDir dir;
    const std::string path = HistoryIn(dir);
    const RunProgressStart stopAtFirstBoard = [] { return [](int value) { return value == kProgressWaiting; }; };
    std::ostringstream log;

    const SyncCounts counts = RunBoards(RunKind::Unattended, list, log, PlainRunFront(path, stopAtFirstBoard, 1));

    EXPECT_EQ(counts.set, 1);
    EXPECT_EQ(UnattendedExitStatus(counts, list), 1);
    HistoryStore history(path, HistoryStore::Mode::ReadOnly);
    const std::optional<RunSummary> run = history.LastRun(RunKind::Unattended);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->exitStatus, 1);
    EXPECT_EQ(RunResultText(*run), "1 из 3");
    const std::vector<BoardRunRecord> boards = history.RunBoards(run->id);
    ASSERT_EQ(boards.size(), 3u);
    EXPECT_EQ(boards[0].sync->outcome, BoardOutcome::RtcWritten);
    EXPECT_FALSE(boards[1].sync.has_value());
    EXPECT_TRUE(BoardFailed(boards[2]));
    const std::optional<RunSummary> unsettled = history.UnsettledUnattendedRun();
    ASSERT_TRUE(unsettled.has_value());
    EXPECT_EQ(unsettled->id, run->id);
}

// An exception that ends a run, in the engine or after it, leaves the run recorded as failed with
// its log and the boards it reported, the check results so far in the list, and reaches the
// caller as RunEnded with its cause.
TEST(RunHistory, ARunEndedByAnExceptionIsRecordedAsFailedWithWhatItDid) {
    BoardSim sim({SimBoardOf("a", "none", 500), SimBoardOf("b"), SimBoardOf("c"), SimBoardOf("d")});
    NodeList list;
    list.groups = {{"G", {sim.Node("a"), sim.Node("b"), sim.Node("c"), sim.Node("d")}}};
    TempDir dir;
    const std::string path = HistoryIn(dir);

    const RunProgressStart throwAtThirdBoard = [] {
        return [](int value) {
            if (value == 2) throw std::runtime_error("boom");
            return true;
        };
    };
    NodeList checked = list;
    std::ostringstream checkLog;
    EXPECT_THROW(RunBoards(RunKind::Check, checked, checkLog, PlainRunFront(path, throwAtThirdBoard, 1)), RunEnded);
    EXPECT_NE(checked.groups[0].nodes[2].boardTime, "");
    EXPECT_EQ(checked.groups[0].nodes[3].boardTime, "");

    RunFront summaryFails = PlainRunFront(path, nullptr, 1);
    summaryFails.showSyncSummary = [](const SyncCounts&, std::ostream&) { throw std::runtime_error("no memory"); };
    NodeList synchronised = list;
    std::ostringstream syncLog;
    try {
        RunBoards(RunKind::Unattended, synchronised, syncLog, summaryFails);
        ADD_FAILURE() << "no exception";
    } catch (const RunEnded& error) {
        EXPECT_STREQ(error.what(), "no memory");
    }

    HistoryStore history(path, HistoryStore::Mode::ReadOnly);
    const std::vector<RunSummary> runs = history.Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].exitStatus, 1);
    EXPECT_EQ(runs[1].checked, 3);
    const std::string checkText = history.RunLog(runs[1].id);
    EXPECT_EQ(checkText, checkLog.str());
    EXPECT_EQ(Cp1251ToUtf8(checkText.substr(checkText.rfind('\n', checkText.size() - 2) + 1)),
              "Опрос прерван ошибкой программы на блоке d: boom\n");
    EXPECT_EQ(runs[0].exitStatus, 1);
    EXPECT_EQ(RunResultText(runs[0]), "4 из 4");
    EXPECT_EQ(history.RunLog(runs[0].id), syncLog.str());
    const std::string end = "\nОпрос прерван ошибкой программы: no memory\n";
    const std::string syncText = Cp1251ToUtf8(syncLog.str());
    EXPECT_EQ(syncText.substr(syncText.size() - std::min(syncText.size(), end.size())), end);
}
