// The engine of the runs against simulated boards, seen from the boards' conversations: how many
// boards are in flight and have a connection open at once, what a stop or an exception leaves
// behind, the second each time request carries, what a step of the computer's clock does, and
// that two boards of one address are never talked to at once. None of it depends on how fast the
// machine is.

#include "operations/board_conversations.h"
#include "operations/board_loop.h"
#include "store/cp1251.h"
#include "support/boardsim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// What the counted conversations of one run saw.
struct Counts {
    int inFlight = 0;  // with a request in the loop that holds a slot
    int maxInFlight = 0;
    int open = 0;  // started and not ended
    int maxOpen = 0;
    int live = 0;  // conversation objects not yet freed
};

// Wraps a conversation and counts it in or out of conversation as the engine drives it: a board
// is in flight from the moment a request that waits for no moment leaves until its answer is
// taken; a timed request holds no slot.
class Counted : public BoardConversation {
public:
    Counted(std::unique_ptr<BoardConversation> inner, Counts& counts) : inner_(std::move(inner)), counts_(counts) {
        ++counts_.live;
        ++counts_.open;
        counts_.maxOpen = std::max(counts_.maxOpen, counts_.open);
    }
    ~Counted() override {
        --counts_.live;
        if (inFlight_) --counts_.inFlight;
        if (!ended_) --counts_.open;
    }

    bool Next() override {
        if (inner_->Next()) return true;
        --counts_.open;
        ended_ = true;
        return false;
    }
    std::optional<Micros> LeaveAt(Micros now) override {
        const std::optional<Micros> moment = inner_->LeaveAt(now);
        timed_ = moment.has_value();
        return moment;
    }
    bool Leave(Micros now) override {
        if (!inner_->Leave(now)) return false;
        if (!timed_) {
            inFlight_ = true;
            ++counts_.inFlight;
            counts_.maxInFlight = std::max(counts_.maxInFlight, counts_.inFlight);
        }
        return true;
    }
    void Drop() override { inner_->Drop(); }
    void Finish(CURLcode transfer, const RequestTimes& times) override {
        inner_->Finish(transfer, times);
        if (inFlight_) --counts_.inFlight;
        inFlight_ = false;
    }
    bool Succeeded() const override { return inner_->Succeeded(); }

private:
    std::unique_ptr<BoardConversation> inner_;
    Counts& counts_;
    bool timed_ = false;
    bool inFlight_ = false;
    bool ended_ = false;
};

// The computer's clock, stepped by `step` once the first timed request is about to leave.
class SteppingClock : public RunClock {
public:
    explicit SteppingClock(Micros step) : step_(step) {}
    Micros Now() const override { return RunClock::Now() + (stepped_ ? step_ : 0); }
    void StepNow() const { stepped_ = true; }
    Micros Step() const { return step_; }

private:
    const Micros step_;
    mutable std::atomic<bool> stepped_{false};
};

int ThreadsOfThisProcess() {
    int threads = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
    return threads;
}

// A site of healthy boards with clocks off by minutes, in one group.
class LoopSite : public ::testing::Test {
protected:
    void MakeSite(int boards, const SimBoard& model = SimBoard()) {
        std::vector<SimBoard> simBoards;
        for (int i = 0; i < boards; ++i) {
            SimBoard board = model;
            board.name = "b" + std::to_string(i);
            board.offset = 60.0 * (i % 7) - 200;
            simBoards.push_back(board);
        }
        sim = std::make_unique<BoardSim>(simBoards);
        for (const SimBoard& board : simBoards) nodes.push_back(sim->Node(board.name));
        outcomes.assign(nodes.size(), {});
    }

    // A synchronisation of every board, `parallel` at once, with the given callbacks.
    bool Sync(int parallel, const BoardReport& report, const StillWaiting& waiting = {},
              const RunClock& clock = ComputerClock()) {
        BoardRun run;
        run.count = nodes.size();
        run.parallel = parallel;
        run.address = [this](std::size_t index) -> const std::string& { return nodes[index].ip; };
        run.start = [this, parallel](std::size_t index, CURL* handle, std::ostream& lines) {
            const TimeSending sending = parallel > 1 ? TimeSending::AheadOfBoundary : TimeSending::AtOnce;
            return std::make_unique<Counted>(SyncConversation(nodes[index], handle, lines, outcomes[index], sending),
                                             counts);
        };
        run.report = report;
        run.waiting = waiting;
        run.clock = &clock;
        return TalkToBoards(run, CurlHandle(curl_easy_init()));
    }

    std::vector<std::string> Commands(std::size_t board) const {
        std::vector<std::string> commands;
        for (const nlohmann::json& request : sim->Requests(nodes[board].name)) commands.push_back(request.at("command"));
        return commands;
    }

    std::unique_ptr<BoardSim> sim;
    std::vector<NodeParams> nodes;
    std::vector<BoardResult> outcomes;
    Counts counts;
};

// Many boards at once: a reading between the login and the time request tells the network's
// delay without the board's work on the login.
const std::vector<std::string> kSyncRequests = {"login", "ntplist", "setSysTime", "login", "sys2hwclock"};
constexpr std::size_t kTimeRequest = 2;
const auto kReportAll = [](std::size_t, bool, const std::string&) { return true; };

TEST_F(LoopSite, BoardsInConversationNeverExceedParallelAndWaitingOnesStayWithinTheirBound) {
    MakeSite(70);
    const int threadsBefore = ThreadsOfThisProcess();
    int mostThreads = 0;
    std::vector<std::size_t> reported;
    const auto report = [&](std::size_t index, bool succeeded, const std::string&) {
        EXPECT_TRUE(succeeded) << index;
        reported.push_back(index);
        mostThreads = std::max(mostThreads, ThreadsOfThisProcess());
        return true;
    };
    ASSERT_TRUE(Sync(2, report, [&] {
        mostThreads = std::max(mostThreads, ThreadsOfThisProcess());
        return true;
    }));

    EXPECT_LE(counts.maxInFlight, 2);
    EXPECT_LE(counts.maxOpen, 2 * kOpenBoardsPerSlot);
    EXPECT_EQ(counts.live, 0);
    ASSERT_EQ(reported.size(), nodes.size());
    for (std::size_t i = 0; i < reported.size(); ++i) EXPECT_EQ(reported[i], i);
    for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(Commands(i), kSyncRequests) << i;
    // The run's transfers all come from this thread: no thread per board, nor one for the sends.
    EXPECT_EQ(mostThreads, threadsBefore);
}

// Each time request carries the second whose boundary it was sent to arrive at: on loopback it
// arrives within a hair of it, and the boards ready for one boundary go together.
TEST_F(LoopSite, EveryTimeRequestCarriesTheSecondAtWhoseBoundaryItArrives) {
    MakeSite(40);
    ASSERT_TRUE(Sync(64, kReportAll));
    std::set<std::time_t> seconds;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const nlohmann::json requests = sim->Requests(nodes[i].name);
        ASSERT_EQ(requests.size(), kSyncRequests.size()) << i;
        const nlohmann::json& timeRequest = requests.at(kTimeRequest);
        const std::time_t sent = timeRequest.at("json").at("time").get<std::time_t>();
        EXPECT_EQ(sent, static_cast<std::time_t>(std::round(timeRequest.at("time").get<double>()))) << i;
        EXPECT_EQ(outcomes[i].computerTime, sent) << i;
        seconds.insert(sent);
    }
    EXPECT_LT(seconds.size(), nodes.size() / 4);
}

// A step of the computer's clock while the time requests wait: back by seconds, they wait for a
// boundary of the clock as it now reads; forward past their moment, they wait for the next one
// rather than set the boards late. Either way each carries the second of the stepped clock at
// whose boundary it arrives.
TEST_F(LoopSite, ClockStepsWhileTimeRequestsWaitKeepEachRequestOnABoundaryOfTheSteppedClock) {
    for (const Micros step : {Micros(-3 * kMicrosPerSecond), Micros(300000)}) {
        SCOPED_TRACE(step);
        nodes.clear();
        counts = Counts();
        MakeSite(12);
        const SteppingClock clock(step);
        // The clock steps at the window's first turn that finds a board waiting for its second.
        const auto waiting = [&] {
            if (counts.open > counts.inFlight) clock.StepNow();
            return true;
        };
        ASSERT_TRUE(Sync(4, kReportAll, waiting, clock));
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const nlohmann::json requests = sim->Requests(nodes[i].name);
            ASSERT_EQ(requests.size(), kSyncRequests.size()) << i;
            const double arrived =
                requests.at(kTimeRequest).at("time").get<double>() + static_cast<double>(clock.Step()) / 1e6;
            EXPECT_EQ(requests.at(kTimeRequest).at("json").at("time").get<std::time_t>(),
                      static_cast<std::time_t>(std::round(arrived)))
                << i;
        }
    }
}

// A run ended from the window while boards wait for their second: by a stop, after which no time
// request leaves and the boards in conversation finish, or by an exception, which ends every
// conversation at once.
TEST_F(LoopSite, EndedWhileBoardsWaitForTheirSecondSendsNoTimeAndLeavesNothingBehind) {
    enum class End { Stop, ThrowFromWaiting, ThrowFromReport };
    for (const End end : {End::Stop, End::ThrowFromWaiting, End::ThrowFromReport}) {
        SCOPED_TRACE(static_cast<int>(end));
        nodes.clear();
        counts = Counts();
        MakeSite(120);
        std::string log;
        int parkedWhenEnded = -1;
        const auto report = [&](std::size_t, bool, const std::string& lines) {
            if (end == End::ThrowFromReport) {
                parkedWhenEnded = counts.open - counts.inFlight;
                throw std::runtime_error("report");
            }
            log += lines;
            return true;
        };
        const auto waiting = [&] {
            // Ended at the first turn of the window that finds a board waiting for its second.
            const int parked = counts.open - counts.inFlight;
            if (parked == 0 || end == End::ThrowFromReport) return true;
            parkedWhenEnded = parked;
            if (end == End::ThrowFromWaiting) throw std::runtime_error("waiting");
            return false;
        };
        if (end == End::Stop) {
            EXPECT_FALSE(Sync(4, report, waiting));
        } else {
            EXPECT_THROW(Sync(4, report, waiting), std::runtime_error);
        }
        EXPECT_GT(parkedWhenEnded, 0);
        EXPECT_EQ(counts.live, 0);
        EXPECT_EQ(counts.open, 0);
        EXPECT_EQ(counts.inFlight, 0);

        // Each board got the whole conversation, or what comes before its time request and
        // nothing after it, or nothing;
        // after a stop the log holds the whole blocks of the boards started, in order.
        std::size_t started = 0;
        while (started < nodes.size() && !Commands(started).empty()) ++started;
        EXPECT_LT(started, nodes.size());
        for (std::size_t i = started; i < nodes.size(); ++i) EXPECT_TRUE(Commands(i).empty()) << i;
        if (end != End::Stop) continue;
        std::string expected;
        int dropped = 0;
        for (std::size_t i = 0; i < started; ++i) {
            if (Commands(i) == std::vector<std::string>(kSyncRequests.begin(), kSyncRequests.begin() + kTimeRequest)) {
                ++dropped;
                expected += nodes[i].name + Cp1251("\nАвторизация прошла успешно\nОпрос остановлен, запрос не отправлен\n");
                // Untouched by the stop: neither set nor failed.
                EXPECT_EQ(outcomes[i].outcome, BoardOutcome::Stopped) << i;
                continue;
            }
            EXPECT_EQ(Commands(i), kSyncRequests) << i;
            EXPECT_EQ(outcomes[i].outcome, BoardOutcome::RtcWritten) << i;
            expected += nodes[i].name + Cp1251("\nАвторизация прошла успешно\nВремя отправлено успешно\n{\"result\":\"ok\"}\n") +
                        nodes[i].name + " " + nodes[i].ip + Cp1251("\nАвторизация прошла успешно\nЗапись в RTC прошла успешно!\n");
        }
        EXPECT_GE(dropped, parkedWhenEnded);
        EXPECT_EQ(log, expected);
    }
}

// One board listed twice (the same device under two groups) and served one session at a time:
// a login would end the other entry's session, so the second entry's conversation starts only
// when the first one's ended, and every command goes through.
TEST_F(LoopSite, TwoEntriesOfOneAddressAreNeverInConversationAtOnce) {
    SimBoard oneSession;
    oneSession.oneSession = true;
    MakeSite(6, oneSession);
    const std::vector<NodeParams> boards = nodes;
    nodes.clear();
    for (const NodeParams& board : boards) {
        nodes.push_back(board);
        nodes.push_back(board);
        nodes.back().name += "-2";
    }
    outcomes.assign(nodes.size(), {});
    std::vector<bool> set(nodes.size(), false);
    ASSERT_TRUE(Sync(8, [&](std::size_t index, bool succeeded, const std::string&) {
        set[index] = succeeded;
        return true;
    }));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_TRUE(set[i]) << i;
        EXPECT_EQ(outcomes[i].outcome, BoardOutcome::RtcWritten) << i;
    }
    std::vector<std::string> twice = kSyncRequests;
    twice.insert(twice.end(), kSyncRequests.begin(), kSyncRequests.end());
    for (std::size_t i = 0; i < nodes.size(); i += 2) {
        std::vector<std::string> commands;
        for (const nlohmann::json& request : sim->Requests(boards[i / 2].name)) {
            commands.push_back(request.at("command"));
        }
        EXPECT_EQ(commands, twice) << i;
    }
}

// Boards that answered while the program was busy elsewhere (here the window's turn takes longer
// than a request's time-out, as a loaded machine's can) are set, not taken for unreachable: a
// request's time-out measures the board, and an answer that came is read before it is judged.
TEST_F(LoopSite, BoardsThatAnsweredWhileTheProgramWasBusyAreSet) {
    SimBoard farAway;
    farAway.delay = 0.2;  // every login still in flight at the window's first turn
    MakeSite(12, farAway);
    bool busy = false;
    std::vector<bool> set(nodes.size(), false);
    ASSERT_TRUE(Sync(
        16,
        [&](std::size_t index, bool succeeded, const std::string& lines) {
            set[index] = succeeded;
            EXPECT_TRUE(succeeded) << lines;
            return true;
        },
        [&] {
            // Longer than the time-out, while the logins' answers arrive.
            if (!busy) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            busy = true;
            return true;
        }));
    EXPECT_TRUE(busy);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_TRUE(set[i]) << i;
        EXPECT_EQ(outcomes[i].outcome, BoardOutcome::RtcWritten) << i;
        EXPECT_EQ(Commands(i), kSyncRequests) << i;
    }
}

}  // namespace
