// The engine of the runs against simulated boards, seen from the boards' conversations: how many
// boards are in flight and have a connection open at once, what a stop or an exception leaves behind, and
// the second each time request carries. None of it depends on how fast the machine is.

#include "operations/board_conversations.h"
#include "operations/board_loop.h"
#include "store/cp1251.h"
#include "support/boardsim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

// What the counted conversations of one run saw.
struct Counts {
    int inFlight = 0;  // in conversation: started, not ended, not waiting for a second boundary
    int maxInFlight = 0;
    int open = 0;  // started and not ended
    int maxOpen = 0;
    int live = 0;  // conversation objects not yet freed
    std::vector<std::time_t> sentSeconds;  // per board, the second its time request carried
};

// Wraps a conversation and counts it in or out of conversation as the engine drives it: a board
// leaves when its next request is a time request and comes back when the engine asks for the
// request after it, which it does only once it has a slot again.
class Counted : public BoardConversation {
public:
    Counted(std::unique_ptr<BoardConversation> inner, Counts& counts, std::size_t index)
        : inner_(std::move(inner)), counts_(counts), index_(index) {
        ++counts_.live;
        ++counts_.open;
        counts_.maxOpen = std::max(counts_.maxOpen, counts_.open);
        Enter();
    }
    ~Counted() override {
        --counts_.live;
        if (inFlight_) --counts_.inFlight;
        if (!ended_) --counts_.open;
    }

    bool Next() override {
        if (timeAnswered_) {
            timeAnswered_ = false;
            Enter();
        }
        if (!inner_->Next()) {
            Leave();
            --counts_.open;
            ended_ = true;
            return false;
        }
        if (inner_->NeedsSecond()) {
            Leave();
            timeRequest_ = true;
        }
        return true;
    }
    bool NeedsSecond() const override { return inner_->NeedsSecond(); }
    void SetSecond(std::time_t second) override {
        second_ = second;
        inner_->SetSecond(second);
    }
    void Finish(CURLcode transfer) override {
        inner_->Finish(transfer);
        if (!timeRequest_) return;
        timeRequest_ = false;
        timeAnswered_ = true;
        counts_.sentSeconds[index_] = second_;
    }
    bool Succeeded() const override { return inner_->Succeeded(); }

private:
    void Enter() {
        inFlight_ = true;
        ++counts_.inFlight;
        counts_.maxInFlight = std::max(counts_.maxInFlight, counts_.inFlight);
    }
    void Leave() {
        inFlight_ = false;
        --counts_.inFlight;
    }

    std::unique_ptr<BoardConversation> inner_;
    Counts& counts_;
    const std::size_t index_;
    std::time_t second_ = 0;
    bool timeRequest_ = false;
    bool timeAnswered_ = false;
    bool inFlight_ = false;
    bool ended_ = false;
};

int ThreadsOfThisProcess() {
    int threads = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
    return threads;
}

// A site of healthy boards with clocks off by minutes, in one group.
class LoopSite : public ::testing::Test {
protected:
    void MakeSite(int boards) {
        std::vector<SimBoard> simBoards;
        for (int i = 0; i < boards; ++i) simBoards.push_back(SimBoardOf("b" + std::to_string(i), "none", 60.0 * (i % 7) - 200));
        sim = std::make_unique<BoardSim>(simBoards);
        for (const SimBoard& board : simBoards) nodes.push_back(sim->Node(board.name));
        outcomes.assign(nodes.size(), {});
        counts.sentSeconds.assign(nodes.size(), 0);
    }

    // A synchronisation of every board, `parallel` at once, with the given callbacks.
    bool Sync(int parallel, const BoardReport& report, const StillWaiting& waiting = {}) {
        return TalkToBoards(
            nodes.size(), parallel, CurlHandle(curl_easy_init()),
            [this](std::size_t index, CURL* handle, std::ostream& lines) {
                return std::make_unique<Counted>(SyncConversation(nodes[index], handle, lines, outcomes[index]), counts,
                                                 index);
            },
            report, waiting);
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

const std::vector<std::string> kSyncRequests = {"login", "setSysTime", "login", "sys2hwclock"};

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

TEST_F(LoopSite, EveryTimeRequestCarriesTheSecondInWhichItArrived) {
    MakeSite(40);
    ASSERT_TRUE(Sync(64, [](std::size_t, bool, const std::string&) { return true; }));
    std::set<std::time_t> seconds;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const nlohmann::json requests = sim->Requests(nodes[i].name);
        ASSERT_EQ(requests.size(), kSyncRequests.size()) << i;
        const nlohmann::json& timeRequest = requests.at(1);
        const std::time_t sent = timeRequest.at("json").at("time").get<std::time_t>();
        EXPECT_EQ(sent, static_cast<std::time_t>(std::floor(timeRequest.at("time").get<double>()))) << i;
        EXPECT_EQ(sent, counts.sentSeconds[i]) << i;
        EXPECT_EQ(outcomes[i].computerTime, sent) << i;
        seconds.insert(sent);
    }
    // Boards ready for the same boundary went together: a few boundaries served them all.
    EXPECT_LT(seconds.size(), nodes.size() / 4);
}

// A run ended from the window while boards wait for their second: by a stop, which lets the
// boards in conversation finish, or by an exception, which ends every conversation at once.
TEST_F(LoopSite, EndedWhileBoardsWaitForTheirSecondLeavesNothingBehind) {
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

        // Each board got the whole conversation or nothing of it after its login; after a stop the
        // log holds the whole blocks of the boards started, in order, and no board after them.
        std::size_t started = 0;
        while (started < nodes.size() && !Commands(started).empty()) ++started;
        EXPECT_LT(started, nodes.size());
        for (std::size_t i = started; i < nodes.size(); ++i) EXPECT_TRUE(Commands(i).empty()) << i;
        if (end != End::Stop) continue;
        std::string expected;
        for (std::size_t i = 0; i < started; ++i) {
            EXPECT_EQ(Commands(i), kSyncRequests) << i;
            expected += nodes[i].name + Cp1251("\nАвторизация прошла успешно\nВремя отправлено успешно\n{\"result\":\"ok\"}\n") +
                        nodes[i].name + " " + nodes[i].ip + Cp1251("\nАвторизация прошла успешно\nЗапись в RTC прошла успешно!\n");
        }
        EXPECT_EQ(log, expected);
    }
}

}  // namespace
