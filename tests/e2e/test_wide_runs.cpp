// Runs that talk to many boards at once, against simulated boards: the same log, results and
// counts as one board at a time, the log in list order whatever board is slow, stopping a wide
// run, and clocks set to the computer's second.

#include "operations/runs.h"
#include "store/cp1251.h"
#include "support/boardsim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int kWide = 64;

// Results of an earlier check, which a failed check keeps.
NodeParams WithOldResults(NodeParams node) {
    node.boardTime = "01/02/24 10:00:00";
    node.checkTime = "01/02/24 10:00:07";
    node.difference = "00:00:07";
    return node;
}

// The seconds of a difference column's text, "-1 дней 02:00:00"; none for an empty one.
std::optional<long long> DifferenceSeconds(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const bool negative = text[0] == '-';
    std::size_t pos = negative ? 1 : 0;
    long long days = 0;
    const std::string daysWord = Cp1251(" дней ");
    const std::size_t daysEnd = text.find(daysWord);
    if (daysEnd != std::string::npos) {
        days = std::stoll(text.substr(pos, daysEnd - pos));
        pos = daysEnd + daysWord.size();
    }
    int hours = 0, minutes = 0, seconds = 0;
    if (std::sscanf(text.c_str() + pos, "%d:%d:%d", &hours, &minutes, &seconds) != 3) return std::nullopt;
    const long long magnitude = days * 86400 + hours * 3600 + minutes * 60 + seconds;
    return negative ? -magnitude : magnitude;
}

// Two runs at different moments give the same results when the same boards got results: the
// time fields alike with their digits hidden, and each difference within a second of the other
// (a board just set reads 0 or, read near a second's boundary, one second either way), its sign
// kept.
void ExpectSameResults(const NodeList& a, const NodeList& b) {
    const auto masked = [](std::string field) {
        for (char& c : field)
            if (c >= '0' && c <= '9') c = '#';
        return field;
    };
    ASSERT_EQ(a.groups.size(), b.groups.size());
    for (std::size_t g = 0; g < a.groups.size(); ++g) {
        ASSERT_EQ(a.groups[g].nodes.size(), b.groups[g].nodes.size()) << g;
        for (std::size_t i = 0; i < a.groups[g].nodes.size(); ++i) {
            const NodeParams& x = a.groups[g].nodes[i];
            const NodeParams& y = b.groups[g].nodes[i];
            SCOPED_TRACE(x.name);
            EXPECT_EQ(std::tie(x.ip, x.name, x.login, x.password), std::tie(y.ip, y.name, y.login, y.password));
            EXPECT_EQ(masked(x.boardTime), masked(y.boardTime));
            EXPECT_EQ(masked(x.checkTime), masked(y.checkTime));
            const std::optional<long long> dx = DifferenceSeconds(x.difference), dy = DifferenceSeconds(y.difference);
            ASSERT_EQ(dx.has_value(), dy.has_value()) << x.difference << " / " << y.difference;
            if (dx) {
                EXPECT_LE(std::llabs(*dx - *dy), 1) << x.difference << " / " << y.difference;
            }
        }
    }
}

std::vector<std::string> Commands(const nlohmann::json& requests) {
    std::vector<std::string> commands;
    for (const nlohmann::json& request : requests) commands.push_back(request.at("command"));
    return commands;
}

// A site with boards of every kind in several groups, one of them empty.
class MixedSite : public ::testing::Test {
protected:
    MixedSite()
        : sim({SimBoardOf("ok1", "none", 3600), SimBoardOf("off1", "offline"), SimBoardOf("wrong1"), SimBoardOf("ok2", "none", -86400),
               SimBoardOf("ok3"), SimBoardOf("rtc", "rtc_fails", 120), SimBoardOf("off2", "offline"), SimBoardOf("wrong2"),
               SimBoardOf("ok4", "none", -5)},
              SimSilentRange{"silent", "127.0.0.1", 2}) {
        NodeParams wrong1 = sim.Node("wrong1");
        wrong1.password = "not the password";
        NodeParams wrong2 = sim.Node("wrong2");
        wrong2.login = "nobody";
        list.groups = {
            {Cp1251("Цех 1"), {sim.Node("ok1"), sim.Node("silent1"), sim.Node("off1"), wrong1, sim.Node("ok2")}},
            {Cp1251("Пустая"), {}},
            {Cp1251("Цех 2"), {sim.Node("ok3"), sim.Node("rtc"), sim.Node("silent2"), sim.Node("off2")}},
            {Cp1251("Цех 3"), {wrong2, sim.Node("ok4")}},
        };
        for (GroupParams& group : list.groups)
            for (NodeParams& node : group.nodes) node = WithOldResults(node);
    }

    BoardSim sim;
    NodeList list;
};

TEST_F(MixedSite, ManyAtOnceGiveTheSameLogResultsAndCountsAsOneAtATime) {
    std::ostringstream syncOne, syncWide;
    const SyncCounts countsOne = RunSync(list, syncOne, nullptr, 1);
    const SyncCounts countsWide = RunSync(list, syncWide, nullptr, kWide);
    EXPECT_EQ(syncWide.str(), syncOne.str());
    EXPECT_EQ(SyncSummaryText(countsWide), SyncSummaryText(countsOne));
    EXPECT_EQ(SyncSummaryText(countsOne), Cp1251("Успешно синхронизированно 5 из 11 узлов"));

    NodeList checkedOne = list;
    NodeList checkedWide = list;
    std::ostringstream checkOne, checkWide;
    ASSERT_TRUE(RunCheck(checkedOne, checkOne, nullptr, 1));
    ASSERT_TRUE(RunCheck(checkedWide, checkWide, nullptr, kWide));
    EXPECT_EQ(checkWide.str(), checkOne.str());
    ExpectSameResults(checkedWide, checkedOne);

    // The boards that answered have new results, the others keep their old ones.
    EXPECT_NE(checkedWide.groups[0].nodes[0].checkTime, list.groups[0].nodes[0].checkTime);
    EXPECT_EQ(checkedWide.groups[0].nodes[1], list.groups[0].nodes[1]);
    EXPECT_EQ(checkedWide.groups[0].nodes[3], list.groups[0].nodes[3]);
    EXPECT_EQ(checkWide.str(),
              Cp1251("Группа Цех 1\n"
                     "ok1 " + list.groups[0].nodes[0].ip + "\nАвторизация прошла успешно\n\n"
                     "silent1 " + list.groups[0].nodes[1].ip + "\nБлок недоступен\n\n"
                     "off1 " + list.groups[0].nodes[2].ip + "\nБлок недоступен\n\n"
                     "wrong1 " + list.groups[0].nodes[3].ip + "\nАвторизация прошла успешно\nНе удалось получить время\n"
                     "Блок отклонил логин или пароль\n"
                     "ok2 " + list.groups[0].nodes[4].ip + "\nАвторизация прошла успешно\n\n"
                     "Группа Пустая\n"
                     "Группа Цех 2\n"
                     "ok3 " + list.groups[2].nodes[0].ip + "\nАвторизация прошла успешно\n\n"
                     "rtc " + list.groups[2].nodes[1].ip + "\nАвторизация прошла успешно\n\n"
                     "silent2 " + list.groups[2].nodes[2].ip + "\nБлок недоступен\n\n"
                     "off2 " + list.groups[2].nodes[3].ip + "\nБлок недоступен\n\n"
                     "Группа Цех 3\n"
                     "wrong2 " + list.groups[3].nodes[0].ip + "\nАвторизация прошла успешно\nНе удалось получить время\n"
                     "Блок отклонил логин или пароль\n"
                     "ok4 " + list.groups[3].nodes[1].ip + "\nАвторизация прошла успешно\n\n"));

    // Each board got the same requests in the same order from the four runs: synchronised one at
    // a time, then many at once (a reading between the login and the time request), checked one
    // at a time, then many at once.
    const std::vector<std::string> setAndRtc = {"login", "setSysTime", "login", "sys2hwclock"};
    const std::vector<std::string> readSetAndRtc = {"login", "ntplist", "setSysTime", "login", "sys2hwclock"};
    const struct {
        const char* name;
        std::vector<std::string> oneAtATime;
        std::vector<std::string> manyAtOnce;
    } perRun[] = {{"ok1", setAndRtc, readSetAndRtc},
                  {"rtc", setAndRtc, readSetAndRtc},
                  {"wrong1", {"login", "setSysTime"}, {"login", "ntplist", "setSysTime"}},
                  {"off1", {}, {}}};
    for (const auto& board : perRun) {
        std::vector<std::string> expected = board.oneAtATime;
        expected.insert(expected.end(), board.manyAtOnce.begin(), board.manyAtOnce.end());
        if (!board.oneAtATime.empty()) expected.insert(expected.end(), {"login", "ntplist", "login", "ntplist"});
        EXPECT_EQ(Commands(sim.Requests(board.name)), expected) << board.name;
    }
}

TEST_F(MixedSite, WaitingForASilentBoardGivesTheWindowTurns) {
    int waitingCalls = 0;
    std::vector<int> values;
    NodeList checked = list;
    std::ostringstream log;
    const RunProgress recorder = [&](int value) {
        if (value == kProgressWaiting)
            ++waitingCalls;
        else
            values.push_back(value);
        return true;
    };
    RunCheck(checked, log, [&] { return recorder; }, kWide);
    EXPECT_GT(waitingCalls, 0);
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// A run's progress that notes whether, at one of the window's turns, every board of `others` had
// received its check's requests while no slow board had ended yet: a slow board's lines come
// when it gives up, so none of them in the log yet means that it is still waiting. Order alone,
// no time margin.
RunProgressStart OthersCheckedWhileSlowOnesWait(const BoardSim& sim, const std::ostringstream& log,
                                                std::vector<std::string> others, bool& seen) {
    return [&sim, &log, others, &seen] {
        return [&sim, &log, others, &seen](int) {
            if (seen || log.str().find(Cp1251("Блок недоступен")) != std::string::npos) return true;
            seen = true;
            for (const std::string& name : others)
                seen = seen && Commands(sim.Requests(name)) == std::vector<std::string>{"login", "ntplist"};
            return true;
        };
    };
}

TEST(WideRun, SlowBoardHoldsBackTheLogButNotTheOtherBoards) {
    SimBoard slow = SimBoardOf("slow", "slow");
    BoardSim sim({slow, SimBoardOf("a"), SimBoardOf("b"), SimBoardOf("c"), SimBoardOf("d")});
    NodeList list;
    list.groups = {{"G1", {sim.Node("slow"), sim.Node("a")}}, {"G2", {sim.Node("b"), sim.Node("c"), sim.Node("d")}}};
    // The slow board answers each request after 1.5 s: its login fails on the time-out.
    std::ostringstream log;
    bool othersFirst = false;
    RunCheck(list, log, OthersCheckedWhileSlowOnesWait(sim, log, {"a", "b", "c", "d"}, othersFirst), kWide);

    std::string expected = Cp1251("Группа G1\nslow " + list.groups[0].nodes[0].ip + "\nБлок недоступен\n\n");
    expected += "a " + list.groups[0].nodes[1].ip + Cp1251("\nАвторизация прошла успешно\n\n");
    expected += Cp1251("Группа G2\n");
    for (const NodeParams& node : list.groups[1].nodes)
        expected += node.name + " " + node.ip + Cp1251("\nАвторизация прошла успешно\n\n");
    EXPECT_EQ(log.str(), expected);
    // Every other board was checked while the slow one still had its login in hand.
    EXPECT_TRUE(othersFirst);
    EXPECT_EQ(Commands(sim.Requests("slow")), (std::vector<std::string>{"login"}));
}

TEST(WideRun, BoardsBehindManySlowOnesAreNotKeptWaiting) {
    // Twenty slow boards hold twenty of the places; the boards behind them take others at once.
    std::vector<SimBoard> boards;
    NodeList list;
    list.groups.resize(1);
    for (int i = 0; i < 20; ++i) boards.push_back(SimBoardOf("slow" + std::to_string(i), "slow"));
    for (const char* name : {"a", "b", "c"}) boards.push_back(SimBoardOf(name));
    BoardSim sim(boards);
    for (const SimBoard& board : boards) list.groups[0].nodes.push_back(sim.Node(board.name));
    std::ostringstream log;
    bool othersFirst = false;
    RunCheck(list, log, OthersCheckedWhileSlowOnesWait(sim, log, {"a", "b", "c"}, othersFirst), kWide);
    EXPECT_TRUE(othersFirst);
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(Commands(sim.Requests(name)), (std::vector<std::string>{"login", "ntplist"})) << name;
}

TEST(WideRun, CancelStartsNoFurtherBoardAndLetsTheOnesInFlightFinish) {
    std::vector<SimBoard> boards;
    for (int i = 0; i < 100; ++i) boards.push_back(SimBoardOf("b" + std::to_string(i), "none", 600));
    BoardSim sim(boards);
    NodeList list;
    list.groups.resize(2);
    for (int i = 0; i < 100; ++i) list.groups[i / 50].nodes.push_back(sim.Node("b" + std::to_string(i)));
    list.groups[0].name = "G1";
    list.groups[1].name = "G2";

    // Stopped at the first report: the boards already started finish, no other one starts. Up
    // to then, boards that finished before the first one made room for further ones.
    NodeList checked = list;
    std::ostringstream log;
    RunCheck(checked, log, [] { return [](int value) { return value == kProgressWaiting; }; }, 4);

    int started = 0;
    while (started < 50 && !checked.groups[0].nodes[started].checkTime.empty()) ++started;
    ASSERT_GE(started, 1);
    EXPECT_LT(started, 50);
    std::string expected = "Группа G1\n";
    for (int i = 0; i < started; ++i) {
        const NodeParams& node = list.groups[0].nodes[i];
        expected += node.name + " " + node.ip + "\nАвторизация прошла успешно\n\n";
    }
    EXPECT_EQ(log.str(), Cp1251(expected));
    const nlohmann::json state = sim.State();
    for (int i = 0; i < 100; ++i) {
        const std::vector<std::string> commands = Commands(state.at("boards").at(i).at("requests"));
        if (i < started)
            EXPECT_EQ(commands, (std::vector<std::string>{"login", "ntplist"})) << i;
        else
            EXPECT_TRUE(commands.empty()) << i;
    }
    EXPECT_EQ(checked.groups[1].nodes, list.groups[1].nodes);
}

// How close to the millisecond the clocks are set is measured by the benchmark; here, that every
// clock is set to the right second whatever its offset, and that a board failing in the middle
// of the others' sends fails alone.
TEST(WideRun, SynchronisationSetsEveryClockToTheSecondOfTheComputer) {
    const std::vector<double> offsets = {-86400, -3600.5, -5.25, -0.9, -0.3, 0, 0.3, 0.9, 5.75, 3600, 86400 * 3};
    std::vector<SimBoard> boards;
    for (std::size_t i = 0; i < offsets.size(); ++i) boards.push_back(SimBoardOf("b" + std::to_string(i), "none", offsets[i]));
    // A board whose connection drops on the time request, sent together with the others.
    boards.push_back(SimBoardOf("cut", "close_mid_reply", 600));
    BoardSim sim(boards);
    NodeList list;
    list.groups.resize(1);
    for (const SimBoard& board : boards) list.groups[0].nodes.push_back(sim.Node(board.name));

    std::ostringstream log;
    const SyncCounts counts = RunSync(list, log, nullptr, kWide);
    EXPECT_EQ(counts.tried, static_cast<int>(boards.size()));
    ASSERT_EQ(counts.set, static_cast<int>(offsets.size())) << log.str();
    EXPECT_NE(log.str().find(Cp1251("cut\nАвторизация прошла успешно\nНе удалось отправить время\n")), std::string::npos)
        << log.str();
    const nlohmann::json state = sim.State();
    for (const nlohmann::json& board : state.at("boards")) {
        if (board.at("name") == "cut")
            EXPECT_NEAR(board.at("offset").get<double>(), 600, 1);
        else
            EXPECT_LT(std::abs(board.at("offset_ms").get<double>()), 1000) << board.at("name");
    }
}

TEST(WideRun, OneAtATimeSendsTheWholeSecondAtOnce) {
    BoardSim sim({SimBoardOf("a", "none", 7200), SimBoardOf("b", "none", -7200)});
    NodeList list;
    list.groups = {{"G", {sim.Node("a"), sim.Node("b")}}};
    std::ostringstream log;
    ASSERT_EQ(RunSync(list, log, nullptr, 1).set, 2);
    // The clock truncated to the second: behind by the part of the second that had passed.
    const nlohmann::json state = sim.State();
    for (const nlohmann::json& board : state.at("boards")) {
        EXPECT_LE(board.at("offset_ms").get<double>(), 5) << board.at("name");
        EXPECT_GT(board.at("offset_ms").get<double>(), -1100) << board.at("name");
    }
}

}  // namespace
