// The progress value a run reports after each board, and stopping a run, one board at a time
// and many at once.

#include "operations/run_sequence.h"
#include "operations/run_sequence.h"
#include "operations/runs.h"
#include "store/cp1251.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace {

// Boards on loopback port 1 refuse at once, so a long run stays quick.
NodeList UnreachableBoards(int count) {
    NodeList list;
    list.groups.resize(3);
    for (int i = 0; i < count; ++i) {
        list.groups[i % 3].nodes.push_back({"127.0.0.1:1", "b" + std::to_string(i), "admin", "", "", "", ""});
    }
    return list;
}

std::vector<int> ExpectedValues(int boards) {
    std::vector<int> values;
    for (int i = 0; i < boards; ++i) values.push_back(std::min(i, 99));
    return values;
}

// The values reported for boards; the waiting calls only give a window its turn.
RunProgressStart Recorder(std::vector<int>& values) {
    return [&values] {
        return [&values](int value) {
            if (value != kProgressWaiting) values.push_back(value);
            return true;
        };
    };
}

class RunProgressTest : public ::testing::TestWithParam<int> {};

TEST_P(RunProgressTest, ValuesClimbToNinetyNineAndStayThere) {
    NodeList list = UnreachableBoards(150);
    std::vector<int> checkValues;
    std::ostringstream log;
    RunCheck(list, log, Recorder(checkValues), GetParam());
    EXPECT_EQ(checkValues, ExpectedValues(150));

    std::vector<int> syncValues;
    const SyncCounts counts = RunSync(list, log, Recorder(syncValues), GetParam());
    EXPECT_EQ(syncValues, ExpectedValues(150));
    EXPECT_EQ(counts.tried, 150);
    EXPECT_EQ(counts.set, 0);
}

INSTANTIATE_TEST_SUITE_P(Parallel, RunProgressTest, ::testing::Values(1, 64));

// An exception ends the run, one board at a time or many, and the log says where and why: the
// boards from the one after the third reported (b9, in run order) are left without lines.
TEST_P(RunProgressTest, AnExceptionEndingTheRunIsLoggedWithTheBoardWhereItEnded) {
    const NodeList list = UnreachableBoards(150);
    const RunProgressStart throwAtThirdBoard = [] {
        return [](int value) {
            if (value == 2) throw std::runtime_error("boom");
            return true;
        };
    };
    const std::string expectedEnd = Cp1251("\nОпрос прерван ошибкой программы на блоке b9: boom\n");
    for (const bool sync : {false, true}) {
        SCOPED_TRACE(sync);
        NodeList checked = list;
        std::ostringstream log;
        if (sync)
            EXPECT_THROW(RunSync(list, log, throwAtThirdBoard, GetParam()), std::runtime_error);
        else
            EXPECT_THROW(RunCheck(checked, log, throwAtThirdBoard, GetParam()), std::runtime_error);
        const std::string text = log.str();
        ASSERT_GE(text.size(), expectedEnd.size());
        EXPECT_EQ(text.substr(text.size() - expectedEnd.size()), expectedEnd);
        const std::string boardLines = text.substr(0, text.size() - expectedEnd.size());
        EXPECT_NE(boardLines.find("b6"), std::string::npos);
        EXPECT_EQ(boardLines.find("b9"), std::string::npos);
    }
}

TEST(RunProgress, CancelOneAtATimeStopsTheWholeRunAfterTheCurrentBoard) {
    const NodeList list = UnreachableBoards(9);
    std::ostringstream log;
    int calls = 0;
    const SyncCounts counts =
        RunSync(list, log, [&] { return [&](int value) { return value == kProgressWaiting || ++calls < 2; }; }, 1);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(counts.tried, 2);
    // Boards go round-robin into three groups: the first holds b0, b3, b6. The run ends after
    // b3 and never starts the other groups.
    const std::string text = log.str();
    EXPECT_NE(text.find("b3\n"), std::string::npos);
    EXPECT_EQ(text.find("b6"), std::string::npos);
    EXPECT_EQ(text.find("b1"), std::string::npos);
    EXPECT_EQ(text.rfind(Cp1251("Группа")), 0u);
}

// "Синхронизировать" stopped by the user ends there: the summary counts the boards tried and
// the check that otherwise follows does not start; a synchronisation left alone is followed by it.
TEST(RunProgress, StoppingTheSynchronisationEndsTheWholeCommand) {
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop);
        NodeList list = UnreachableBoards(12);
        TempDir dir;
        int checks = 0;
        std::string summary;
        const RunFront front{
            [&](NodeList&, std::ostream&, BoardOutcomes*) { ++checks; },
            [&](const NodeList& boards, std::ostream& log, BoardOutcomes* outcomes) {
                int reported = 0;
                const RunProgressStart progress = [&] {
                    return [&, stop](int value) { return value == kProgressWaiting || !stop || ++reported < 3; };
                };
                return RunSync(boards, log, progress, 1, outcomes);
            },
            [&](const SyncCounts& counts, std::ostream&) { summary = SyncSummaryText(counts); },
            dir.path() + "/history.db",
            nullptr,
            false,
            MetricsTarget{},
            nullptr,
        };
        std::ostringstream log;
        RunBoards(RunKind::Sync, list, log, front);
        EXPECT_EQ(checks, stop ? 0 : 1);
        EXPECT_EQ(summary, Cp1251(stop ? "Успешно синхронизированно 0 из 3 узлов" : "Успешно синхронизированно 0 из 12 узлов"));
    }
}

TEST(RunProgress, SummaryText) {
    EXPECT_EQ(SyncSummaryText({5, 3}), Cp1251("Успешно синхронизированно 3 из 5 узлов"));
}

}  // namespace
