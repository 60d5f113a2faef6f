// Timing on a network as real sites have it, against simulated boards: a board that works long on
// its login, delay spikes, a clock stepped during the precise check, a board that rounds its
// seconds. The precise check's bound always holds the board's clock as the check ends, and a
// synchronisation sets a board within the network's own jitter of the computer's clock, not by
// half of what the board or a spike added to one round trip.

#include "operations/runs.h"
#include "store/cp1251.h"
#include "support/boardsim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>

namespace {

constexpr double kDelay = 0.020;  // one way, as a site's network across town
constexpr double kJitter = 0.002;

SimBoard FarBoard(const std::string& name, double offset) {
    SimBoard board = SimBoardOf(name, "none", offset);
    board.delay = kDelay;
    board.jitter = kJitter;
    board.seed = 20261218;
    return board;
}

struct BoardCase {
    const char* what;
    SimBoard board;
    // Its precise check says the board's clock moved during it.
    bool moves;
    // What the board shows beyond its clock: half a second for a board that rounds.
    double shown;
};

std::vector<BoardCase> Cases() {
    std::vector<BoardCase> cases;
    const auto add = [&cases](const char* what, SimBoard board, bool moves = false, double shown = 0) {
        board.name = "b" + std::to_string(cases.size() + 1);
        cases.push_back({what, board, moves, shown});
    };
    SimBoard slowLogin = FarBoard("", 0.123);
    slowLogin.loginSeconds = 0.3;
    add("a login of 300 ms", slowLogin);
    SimBoard spikes = FarBoard("", -0.640);
    spikes.spikeShare = 0.1;
    spikes.spikeSeconds = 0.15;
    add("spikes of 150 ms on a tenth of the ways", spikes);
    // The login and three readings, then the step.
    for (const double step : {-0.3, 0.3, 1.5}) {
        SimBoard stepped = FarBoard("", 0.250);
        stepped.stepAfter = 4;
        stepped.stepSeconds = step;
        add("a clock stepped after the third reading", stepped, true);
    }
    SimBoard rounds = FarBoard("", 0.3);
    rounds.rounds = true;
    add("a board that rounds", rounds, false, 0.5);
    return cases;
}

std::vector<SimBoard> Boards(const std::vector<BoardCase>& cases) {
    std::vector<SimBoard> boards;
    for (const BoardCase& c : cases) boards.push_back(c.board);
    return boards;
}

NodeList ListOf(const BoardSim& sim, const std::vector<BoardCase>& cases) {
    NodeList list;
    list.groups.push_back({Cp1251("Объект"), {}});
    for (const BoardCase& c : cases) list.groups[0].nodes.push_back(sim.Node(c.board.name));
    return list;
}

// Each board's lines in a run's log, by its name.
std::string LinesOf(const std::string& log, const std::string& name) {
    const std::size_t start = log.find(name + " ");
    if (start == std::string::npos) return std::string();
    return log.substr(start, log.find("\n\n", start) - start);
}

// Whether a step is seen depends on how far the readings before it had narrowed the board's
// second, which a loaded machine's round trips decide: a step that came before they excluded the
// new clock is simply measured as the clock after it. So over the simulator the bound must hold the
// clock as the check ends, and only a board whose clock moved may be said to have moved; that a
// step is seen is shown over the driven clock of the probe's own tests.
TEST(Timing, ThePreciseBoundHoldsTheBoardsClockAndOnlyAMovedClockIsSaidToHaveMoved) {
    const std::vector<BoardCase> cases = Cases();
    BoardSim sim(Boards(cases));
    NodeList list = ListOf(sim, cases);
    std::ostringstream log;
    BoardOutcomes outcomes;
    ASSERT_TRUE(RunPreciseCheck(list, log, nullptr, 8, &outcomes));
    const nlohmann::json state = sim.State();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const BoardCase& c = cases[i];
        SCOPED_TRACE(std::string(c.what) + " " + log.str());
        ASSERT_TRUE(outcomes[i] && outcomes[i]->outcome == BoardOutcome::Measured);
        // The computer's clock minus the board's as it shows it, against the simulator's truth.
        const double shown = state.at("boards").at(i).at("offset").get<double>() + c.shown;
        const double measured = static_cast<double>(outcomes[i]->precise->micros) / 1e6;
        const double bound = static_cast<double>(outcomes[i]->precise->uncertaintyMicros) / 1e6;
        EXPECT_LE(std::abs(measured + shown), bound);
        const bool said = LinesOf(log.str(), c.board.name).find(Cp1251("Часы блока сдвинулись во время измерения")) !=
                          std::string::npos;
        if (!c.moves) {
            EXPECT_FALSE(said);
        }
    }
}

TEST(Timing, ASlowLoginOrASpikeDoesNotMoveTheSet) {
    std::vector<BoardCase> cases = Cases();
    cases.resize(2);  // the slow login and the spikes
    BoardSim sim(Boards(cases));
    std::ostringstream log;
    BoardOutcomes outcomes;
    const SyncCounts counts = RunSync(ListOf(sim, cases), log, nullptr, 8, &outcomes);
    ASSERT_EQ(counts.set, 2) << log.str();
    const nlohmann::json state = sim.State();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const nlohmann::json& board = state.at("boards").at(i);
        std::vector<std::string> commands;
        for (const nlohmann::json& request : board.at("requests")) commands.push_back(request.at("command"));
        EXPECT_EQ(commands, (std::vector<std::string>{"login", "ntplist", "setSysTime", "login", "sys2hwclock"}));
        // Half the login's 300 ms would set it 150 ms ahead, half a spike 75 ms; the set's own
        // way varies by the jitter, far below either.
        const bool timeRequestSpiked = board.at("requests").at(2).at("spiked").get<bool>();
        if (!timeRequestSpiked) {
            EXPECT_LT(std::abs(board.at("offset").get<double>()), 0.05);
        }
    }
}

// The computer's clock stepped by a time service on the computer a moment into the run; the
// steady clock runs on.
class ClockSteppedDuringTheRun : public RunClock {
public:
    ClockSteppedDuringTheRun(Micros step, std::chrono::milliseconds after)
        : step_(step), at_(std::chrono::steady_clock::now() + after) {}
    Micros Now() const override { return RunClock::Now() + (Steady() >= at_ ? step_ : 0); }

private:
    const Micros step_;
    const std::chrono::steady_clock::time_point at_;
};

// A step of the computer's clock in the middle of every board's measurement is seen on the
// steady clock: the readings before it are dropped, and each board is measured against the clock
// as it reads after the step.
TEST(Timing, AStepOfTheComputersClockDuringThePreciseCheckIsMeasuredAgainstTheClockAfterIt) {
    for (const Micros step : {Micros(300000), Micros(-300000), Micros(1500000)}) {
        SCOPED_TRACE(step);
        std::vector<BoardCase> cases;
        for (const double offset : {0.2, -0.45, 3.7}) cases.push_back({"", SimBoardOf("b" + std::to_string(cases.size()), "none", offset), false, 0});
        BoardSim sim(Boards(cases));
        NodeList list = ListOf(sim, cases);
        std::ostringstream log;
        BoardOutcomes outcomes;
        const ClockSteppedDuringTheRun clock(step, std::chrono::milliseconds(1000));
        ASSERT_TRUE(RunPreciseCheck(list, log, nullptr, 8, &outcomes, clock));
        const nlohmann::json state = sim.State();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(log.str());
            ASSERT_TRUE(outcomes[i] && outcomes[i]->outcome == BoardOutcome::Measured);
            const double truth = static_cast<double>(step) / 1e6 - state.at("boards").at(i).at("offset").get<double>();
            const double measured = static_cast<double>(outcomes[i]->precise->micros) / 1e6;
            EXPECT_LE(std::abs(measured - truth), static_cast<double>(outcomes[i]->precise->uncertaintyMicros) / 1e6);
            EXPECT_NE(LinesOf(log.str(), cases[i].board.name).find(Cp1251("Часы компьютера сдвинулись во время измерения")),
                      std::string::npos);
        }
    }
}

}  // namespace
