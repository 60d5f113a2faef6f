#include "operations/board_loop.h"

#include "board/local_time.h"
#include "operations/connection_capacity.h"
#include "operations/fine_sleeps.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <new>
#include <sstream>
#include <vector>

void CurlHandleDeleter::operator()(CURL* handle) const {
    curl_easy_cleanup(handle);
}

namespace {

using SteadyClock = std::chrono::steady_clock;
using SystemClock = std::chrono::system_clock;

// How often the loop gives its window a turn when no board was reported.
constexpr std::chrono::milliseconds kServiceInterval(50);
// Every request carries libcurl time-outs of a second or two; a transfer still running this long
// after it was added is ended here, so that the loop ends whatever the options said.
constexpr std::chrono::seconds kTransferDeadline(5);
// A wake this far past the boundary (the machine stalled, or the computer's clock was stepped
// forward) would leave the boards that far behind; the time requests wait for the next second
// instead, once.
constexpr auto kLateWake = std::chrono::milliseconds(20);

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

struct ShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;

SystemClock::time_point NextSecondBoundary(SystemClock::time_point time) {
    return std::chrono::floor<std::chrono::seconds>(time) + std::chrono::seconds(1);
}

enum class BoardState {
    InFlight,   // holds a slot: its request is in the loop, or being prepared
    Parked,     // its time request waits for the second boundary, its connection idle
    Sending,    // its time request left at the boundary
    WantsSlot,  // its time request was answered; its next request waits for a slot
    Done,       // ended, its lines kept until the boards before it are reported
};

// One board of the run from its start until it is reported.
struct Board {
    Board(std::size_t listIndex, CurlHandle boardHandle, ShareHandle ownConnections)
        : index(listIndex), handle(std::move(boardHandle)), connections(std::move(ownConnections)) {}

    ~Board() {
        // The conversation resets the handle; the handle lets go of its connection cache.
        conversation.reset();
        if (handle && connections) curl_easy_setopt(handle.get(), CURLOPT_SHARE, nullptr);
    }

    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    const std::size_t index;
    CurlHandle handle;
    // A connection cache and an address cache of the board's own: the time request, sent at the
    // boundary, goes over the connection the board's login opened, and the board's connection
    // closes with it. libcurl walks the whole address cache on every request: shared by the run,
    // it would hold every board's address, and a run of 10,000 boards would spend most of its
    // time there.
    ShareHandle connections;
    // The board's lines while it runs; once it ended only their text is kept, since a board
    // slow to answer can keep hundreds of ended boards after it waiting for their report.
    std::unique_ptr<std::ostringstream> lines = std::make_unique<std::ostringstream>();
    std::string endedLines;
    std::unique_ptr<BoardConversation> conversation;
    BoardState state = BoardState::InFlight;
    bool inLoop = false;
    SteadyClock::time_point addedAt;
    std::time_t preparedFor = 0;  // the second put into a parked time request
    bool succeeded = false;
};

class BoardLoop {
public:
    BoardLoop(std::size_t count, int parallel, CurlHandle firstHandle, const StartConversation& start)
        : count_(count),
          capacity_(ConnectionCapacity()),
          parallel_(std::clamp(parallel, 1, std::min(kMaxParallel, capacity_))),
          maxOpen_(std::max(parallel_, static_cast<int>(std::min<long long>(capacity_, 1LL * kOpenBoardsPerSlot * parallel_)))),
          start_(start) {
        handles_.push_back(std::move(firstHandle));
    }

    ~BoardLoop() {
        // Out of the loop first, while the loop still exists; the boards then free their handles.
        for (const auto& board : boards_)
            if (board->inLoop) curl_multi_remove_handle(multi_.get(), board->handle.get());
        boards_.clear();
    }

    BoardLoop(const BoardLoop&) = delete;
    BoardLoop& operator=(const BoardLoop&) = delete;

    bool Run(const BoardReport& report, const StillWaiting& waiting) {
        if (parallel_ == 1) return RunOneAtATime(report);
        multi_.reset(curl_multi_init());
        if (!multi_) throw std::bad_alloc();
        const FineSleeps fineSleeps;  // the wait for a boundary ends on the millisecond
        bool stopped = false;
        auto lastServiced = SteadyClock::now();
        for (;;) {
            while (!boards_.empty() && boards_.front()->state == BoardState::Done) {
                const std::unique_ptr<Board> board = std::move(boards_.front());
                boards_.pop_front();
                stopped = !report(board->index, board->succeeded, board->endedLines) || stopped;
                lastServiced = SteadyClock::now();
            }
            if (boards_.empty() && (stopped || started_ == count_)) break;
            FillSlots(stopped);
            if (!boards_.empty() && boards_.front()->state == BoardState::Done) continue;

            const auto serviceAt = lastServiced + kServiceInterval;
            Wait(serviceAt);
            Perform();
            SendAtBoundary();
            const auto now = SteadyClock::now();
            if (now >= nextOverdueCheck_) {
                EndOverdueTransfers(now);
                nextOverdueCheck_ = now + kServiceInterval;
            }
            if (now >= serviceAt) {
                stopped = (waiting && !waiting()) || stopped;
                lastServiced = SteadyClock::now();
            }
        }
        return !stopped;
    }

private:
    // One board after another on the one handle, each request performed at once: the run as it
    // always was.
    bool RunOneAtATime(const BoardReport& report) {
        CURL* const handle = handles_.front().get();
        for (std::size_t index = 0; index < count_; ++index) {
            std::ostringstream lines;
            bool succeeded = false;
            {
                const std::unique_ptr<BoardConversation> conversation = start_(index, handle, lines);
                while (conversation->Next()) {
                    if (conversation->NeedsSecond()) conversation->SetSecond(ComputerSecondNow());
                    conversation->Finish(curl_easy_perform(handle));
                }
                succeeded = conversation->Succeeded();
            }
            if (!report(index, succeeded, lines.str())) return false;
        }
        return true;
    }

    // Gives the free slots to boards whose time was sent, then to new boards.
    void FillSlots(bool stopped) {
        while (inFlight_ < parallel_ && !wantSlot_.empty()) {
            Board& board = *wantSlot_.front();
            wantSlot_.pop_front();
            ++inFlight_;
            board.state = BoardState::InFlight;
            Advance(board);
        }
        while (!stopped && inFlight_ < parallel_ && started_ < count_ && open_ < maxOpen_ && StartNext()) {
        }
    }

    // Without a handle for another board, the boards wait for one of the open boards to end.
    bool StartNext() {
        CurlHandle handle;
        if (handles_.empty()) {
            handle.reset(curl_easy_init());
            if (!handle) return false;
        } else {
            handle = std::move(handles_.back());
            handles_.pop_back();
            // The cookies of the board that had this handle are not this board's.
            curl_easy_setopt(handle.get(), CURLOPT_COOKIELIST, "ALL");
        }
        ShareHandle connections(curl_share_init());
        if (!connections || curl_share_setopt(connections.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK ||
            curl_share_setopt(connections.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK) {
            handles_.push_back(std::move(handle));
            throw std::bad_alloc();
        }
        curl_easy_setopt(handle.get(), CURLOPT_SHARE, connections.get());
        boards_.push_back(std::make_unique<Board>(started_, std::move(handle), std::move(connections)));
        Board& board = *boards_.back();
        ++started_;
        ++open_;
        ++inFlight_;
        board.conversation = start_(board.index, board.handle.get(), *board.lines);
        Advance(board);
        return true;
    }

    // A board in flight goes on to its next request, gives its slot up to wait for a second
    // boundary, or ends.
    void Advance(Board& board) {
        if (!board.conversation->Next()) {
            End(board);
            return;
        }
        if (board.conversation->NeedsSecond()) {
            --inFlight_;
            Park(board);
            return;
        }
        Add(board);
    }

    void End(Board& board) {
        --inFlight_;
        --open_;
        board.succeeded = board.conversation->Succeeded();
        board.conversation.reset();
        board.endedLines = board.lines->str();
        board.lines.reset();
        curl_easy_setopt(board.handle.get(), CURLOPT_SHARE, nullptr);
        board.connections.reset();  // closes the board's connection
        handles_.push_back(std::move(board.handle));
        board.state = BoardState::Done;
    }

    // Made ready now for the second to come, so that at the boundary it only has to leave.
    void Park(Board& board) {
        const auto now = SystemClock::now();
        if (parked_.empty()) {
            boundary_ = NextSecondBoundary(now);
            deferred_ = false;
        }
        board.preparedFor = SecondOf(NextSecondBoundary(now));
        board.conversation->SetSecond(board.preparedFor);
        board.state = BoardState::Parked;
        parked_.push_back(&board);
    }

    void Add(Board& board) {
        curl_easy_setopt(board.handle.get(), CURLOPT_PRIVATE, &board);
        if (curl_multi_add_handle(multi_.get(), board.handle.get()) != CURLM_OK) throw std::bad_alloc();
        board.inLoop = true;
        board.addedAt = SteadyClock::now();
    }

    void Remove(Board& board) {
        curl_multi_remove_handle(multi_.get(), board.handle.get());
        board.inLoop = false;
    }

    void Finished(Board& board, CURLcode result) {
        Remove(board);
        board.conversation->Finish(result);
        if (board.state == BoardState::Sending) {
            board.state = BoardState::WantsSlot;
            wantSlot_.push_back(&board);
        } else {
            Advance(board);
        }
    }

    // Sleeps until a socket of the loop is ready, libcurl has a timer due, the window's turn
    // comes or the parked time requests are due to leave.
    void Wait(SteadyClock::time_point serviceAt) {
        using namespace std::chrono;
        auto wake = serviceAt - SteadyClock::now();
        if (!parked_.empty()) wake = std::min<SteadyClock::duration>(wake, boundary_ - SystemClock::now());
        const auto milliseconds = duration_cast<std::chrono::milliseconds>(wake + microseconds(999)).count();
        if (milliseconds <= 0) return;
        if (curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(milliseconds), nullptr) == CURLM_OUT_OF_MEMORY)
            throw std::bad_alloc();
    }

    void Perform() {
        int running = 0;
        if (curl_multi_perform(multi_.get(), &running) == CURLM_OUT_OF_MEMORY) throw std::bad_alloc();
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            Board* board = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &board);
            Finished(*board, message->data.result);
        }
    }

    // Sends the parked time requests together just after the boundary, with its second. A step
    // of the clock backwards starts the wait again from the second it now shows.
    void SendAtBoundary() {
        if (parked_.empty()) return;
        const auto now = SystemClock::now();
        if (boundary_ - now > std::chrono::seconds(1)) boundary_ = NextSecondBoundary(now);
        if (now < boundary_) return;
        if (now - boundary_ > kLateWake && !deferred_) {
            boundary_ = NextSecondBoundary(now);
            deferred_ = true;
            return;
        }
        const std::time_t second = SecondOf(now);
        for (Board* board : parked_) {
            if (board->preparedFor != second) board->conversation->SetSecond(second);
            board->state = BoardState::Sending;
            Add(*board);
        }
        parked_.clear();
        Perform();  // on the wire at once
    }

    void EndOverdueTransfers(SteadyClock::time_point now) {
        std::vector<Board*> overdue;
        for (const auto& board : boards_)
            if (board->inLoop && now - board->addedAt > kTransferDeadline) overdue.push_back(board.get());
        for (Board* board : overdue) Finished(*board, CURLE_OPERATION_TIMEDOUT);
    }

    const std::size_t count_;
    const int capacity_;
    const int parallel_;
    const int maxOpen_;
    const StartConversation& start_;

    MultiHandle multi_;  // declared first: it outlives the boards in it
    std::vector<CurlHandle> handles_;  // handles free for the next boards
    std::deque<std::unique_ptr<Board>> boards_;  // started and not yet reported, in board order
    std::vector<Board*> parked_;
    std::deque<Board*> wantSlot_;
    SystemClock::time_point boundary_;  // when the parked time requests leave
    bool deferred_ = false;             // the parked requests already waited a second more
    SteadyClock::time_point nextOverdueCheck_;
    std::size_t started_ = 0;
    int inFlight_ = 0;  // boards in conversation, each holding a slot
    int open_ = 0;      // boards started and not ended, each with a connection open
};

}  // namespace

bool TalkToBoards(std::size_t count, int parallel, CurlHandle firstHandle, const StartConversation& start,
                  const BoardReport& report, const StillWaiting& waiting) {
    if (count == 0) return true;
    if (!firstHandle) return false;
    BoardLoop loop(count, parallel, std::move(firstHandle), start);
    return loop.Run(report, waiting);
}
