#include "operations/board_loop.h"

#include "operations/connection_capacity.h"
#include "operations/fine_sleeps.h"
#include "operations/socket_watch.h"

#include <algorithm>
#include <cassert>
#include <deque>
#include <map>
#include <new>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

void CurlHandleDeleter::operator()(CURL* handle) const {
    curl_easy_cleanup(handle);
}

Micros RunClock::Now() const {
    return MicrosOf(std::chrono::system_clock::now());
}

std::chrono::steady_clock::time_point RunClock::Steady() const {
    return std::chrono::steady_clock::now();
}

const RunClock& ComputerClock() {
    static const RunClock clock;
    return clock;
}

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// How often the loop gives its window a turn when no board was reported.
constexpr std::chrono::milliseconds kServiceInterval(50);
// A request not answered this long after it left is ended by the loop, right after the loop
// read its sockets: a board's answer that came in time is taken however late the loop came
// round to it, and the time counts from the request's last step on its socket (connected,
// sent), however late the loop came round to that. libcurl's own time-out starts when its transfer is added and is checked before
// the transfer's socket is read, so a loop slow to come round (hundreds of boards on a loaded
// machine, or under Wine, where one turn over a hundred transfers has taken seconds) would fail
// boards that had answered; it is kept only as a backstop, far longer.
constexpr std::chrono::seconds kRequestTimeout(kRequestTimeoutSeconds);
constexpr long kBackstopMilliseconds = 30 * 1000 * kRequestTimeoutSeconds;
// A request whose moment is this close leaves with those due now: the loop's waits end on the
// millisecond, and a wait shorter than that would only spin.
constexpr Micros kLeaveEarly = 500;
// A moment further ahead than this was chosen before the computer's clock was stepped back:
// every waiting request is given a new one from the clock as it now reads.
constexpr Micros kFarthestMoment = 2 * kMicrosPerSecond;

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

struct ShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;

enum class BoardPhase {
    WaitsForAddress,  // started in board order; another board of its address is in conversation
    WantsSlot,        // its next request is prepared and waits for a slot
    InFlight,         // holds a slot: its request is in the loop
    Timed,            // its request waits for its moment, holding no slot, its connection idle
    Leaving,          // its timed request left at its moment, holding no slot
    Done,             // ended, its lines kept until the boards before it are reported
};

// One board of the run from its start until it is reported.
struct Board {
    Board(std::size_t listIndex, std::string boardAddress) : index(listIndex), address(std::move(boardAddress)) {}

    ~Board() {
        // The conversation resets the handle; the handle lets go of its connection cache.
        conversation.reset();
        if (handle && connections) curl_easy_setopt(handle.get(), CURLOPT_SHARE, nullptr);
    }

    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    const std::size_t index;
    const std::string address;
    CurlHandle handle;
    // A connection cache and an address cache of the board's own: a timed request goes over the
    // connection the board's login opened, and the board's connection closes with it. libcurl
    // walks the whole address cache on every request: shared by the run, it would hold every
    // board's address, and a run of 10,000 boards would spend most of its time there.
    ShareHandle connections;
    // The board's lines while it runs, made as it begins; once it ended only their text is kept,
    // since a board slow to answer can keep hundreds of ended boards after it waiting for their
    // report, and boards waiting for their address as many.
    std::unique_ptr<std::ostringstream> lines;
    std::string endedLines;
    std::unique_ptr<BoardConversation> conversation;
    BoardPhase phase = BoardPhase::WaitsForAddress;
    bool inLoop = false;
    // Since when its request in the loop waits on the board alone, on the steady clock: the end
    // of the turn that sent it, or the last time libcurl turned to another step on its socket
    // (connected, request sent), if later.
    SteadyTime waitingSince;
    Micros sentAt = 0;
    bool sentAgain = false;  // its request in the loop is a second try
    bool begun = false;  // its conversation started
    bool succeeded = false;
};

class BoardLoop {
public:
    BoardLoop(const BoardRun& run, CurlHandle firstHandle)
        : run_(run),
          clock_(*run.clock),
          capacity_(ConnectionCapacity()),
          parallel_(std::clamp(run.parallel, 1, std::min(kMaxParallel, capacity_))),
          maxOpen_(std::max(parallel_, static_cast<int>(std::min<long long>(capacity_, 1LL * kOpenBoardsPerSlot * parallel_)))) {
        handles_.push_back(std::move(firstHandle));
    }

    ~BoardLoop() {
        // Out of the loop first, while the loop still exists; the boards then free their handles.
        for (const auto& board : boards_)
            if (board->inLoop) curl_multi_remove_handle(multi_.get(), board->handle.get());
        boards_.clear();
        // The loop's socket watch goes before the multi handle does.
        if (multi_) {
            curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETFUNCTION, nullptr);
            curl_multi_setopt(multi_.get(), CURLMOPT_TIMERFUNCTION, nullptr);
        }
    }

    BoardLoop(const BoardLoop&) = delete;
    BoardLoop& operator=(const BoardLoop&) = delete;

    bool Run() {
        const FineSleeps fineSleeps;  // waits for a moment end on the millisecond
        if (parallel_ == 1) return RunOneAtATime();
        multi_.reset(curl_multi_init());
        if (!multi_) throw std::bad_alloc();
        // The loop waits on the sockets itself, all in one call (see SocketWatch).
        curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETFUNCTION, &BoardLoop::OnSocket);
        curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_.get(), CURLMOPT_TIMERFUNCTION, &BoardLoop::OnTimer);
        curl_multi_setopt(multi_.get(), CURLMOPT_TIMERDATA, this);
        auto lastServiced = clock_.Steady();
        for (;;) {
            while (!boards_.empty() && boards_.front()->phase == BoardPhase::Done) {
                const std::unique_ptr<Board> board = std::move(boards_.front());
                boards_.pop_front();
                if (board->begun && !run_.report(board->index, board->succeeded, board->endedLines)) Stop();
                lastServiced = clock_.Steady();
            }
            if (boards_.empty() && (stopped_ || started_ == run_.count)) break;
            FillSlots();
            Perform();  // what was prepared leaves at once
            CheckRules();
            if (!boards_.empty() && boards_.front()->phase == BoardPhase::Done) continue;

            const auto serviceAt = lastServiced + kServiceInterval;
            Wait(serviceAt);
            Perform();
            LeaveDue();
            const auto now = clock_.Steady();
            if (now >= nextOverdueCheck_) EndOverdueTransfers(now);
            CheckRules();
            if (now >= serviceAt) {
                if (run_.waiting && !run_.waiting()) Stop();
                lastServiced = clock_.Steady();
            }
        }
        return !stopped_;
    }

private:
    // One board after another on the one handle, each request performed when its moment comes.
    bool RunOneAtATime() {
        CURL* const handle = handles_.front().get();
        for (std::size_t index = 0; index < run_.count; ++index) {
            std::ostringstream lines;
            bool succeeded = false;
            {
                const std::unique_ptr<BoardConversation> conversation = run_.start(index, handle, lines);
                while (conversation->Next()) {
                    if (!WaitForMoment(*conversation)) {
                        conversation->Drop();
                        stopped_ = true;
                        continue;
                    }
                    RequestTimes times;
                    times.sent = clock_.Now();
                    const CURLcode transfer = curl_easy_perform(handle);
                    times.received = clock_.Now();
                    times.clockLead = ClockLead(times.received, clock_.Steady());
                    times.wire = WireTrip(handle);
                    conversation->Finish(transfer, times);
                }
                succeeded = conversation->Succeeded();
            }
            if (!run_.report(index, succeeded, lines.str()) || stopped_) return false;
        }
        return true;
    }

    // Sleeps until the prepared request's moment, giving the window its turns; false when the
    // run was stopped meanwhile.
    bool WaitForMoment(BoardConversation& conversation) {
        for (;;) {
            const Micros now = clock_.Now();
            const std::optional<Micros> moment = conversation.LeaveAt(now);
            if (!moment) {
                conversation.Leave(now);
                return true;
            }
            for (Micros left = *moment - clock_.Now(); left > kLeaveEarly; left = *moment - clock_.Now()) {
                if (left > kFarthestMoment) break;  // the clock was stepped back: a new moment
                const Micros step = std::min<Micros>(left, std::chrono::microseconds(kServiceInterval).count());
                std::this_thread::sleep_for(std::chrono::microseconds(step));
                if (run_.waiting && !run_.waiting()) return false;
            }
            if (*moment - clock_.Now() <= kLeaveEarly && conversation.Leave(clock_.Now())) return true;
        }
    }

    void Stop() {
        if (stopped_) return;
        stopped_ = true;
        // No request waiting for its moment leaves any more.
        std::vector<Board*> timed;
        for (const auto& [moment, board] : timed_) timed.push_back(board);
        timed_.clear();
        for (Board* board : timed) {
            board->conversation->Drop();
            Proceed(*board);
        }
    }

    // Gives the free slots to boards whose request waits for one, then to new boards.
    void FillSlots() {
        while (inFlight_ < parallel_ && !wantSlot_.empty()) {
            Board& board = *wantSlot_.front();
            wantSlot_.pop_front();
            Fly(board);
        }
        while (!stopped_ && inFlight_ < parallel_ && started_ < run_.count && open_ < maxOpen_) StartNext();
    }

    void StartNext() {
        boards_.push_back(std::make_unique<Board>(started_, run_.address(started_)));
        Board& board = *boards_.back();
        ++started_;
        ++open_;
        if (busyAddresses_.count(board.address) != 0) {
            ++waitingForAddress_[board.address];
            return;  // it starts when the board before it with that address ends
        }
        Begin(board);
    }

    // The board's conversation starts, on a handle of its own.
    void Begin(Board& board) {
        board.begun = true;
        busyAddresses_.insert(board.address);
        if (handles_.empty()) {
            board.handle.reset(curl_easy_init());
            if (!board.handle) throw std::bad_alloc();
        } else {
            board.handle = std::move(handles_.back());
            handles_.pop_back();
            // The cookies of the board that had this handle are not this board's.
            curl_easy_setopt(board.handle.get(), CURLOPT_COOKIELIST, "ALL");
        }
        board.connections.reset(curl_share_init());
        if (!board.connections ||
            curl_share_setopt(board.connections.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK ||
            curl_share_setopt(board.connections.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK)
            throw std::bad_alloc();
        curl_easy_setopt(board.handle.get(), CURLOPT_SHARE, board.connections.get());
        board.lines = std::make_unique<std::ostringstream>();
        board.conversation = run_.start(board.index, board.handle.get(), *board.lines);
        Proceed(board);
    }

    // A board holding no slot and with no request in the loop goes on to its next request:
    // waiting for its moment, for a slot, or on its way; or it ends.
    void Proceed(Board& board) {
        for (;;) {
            if (!board.conversation->Next()) {
                End(board);
                return;
            }
            const std::optional<Micros> moment = board.conversation->LeaveAt(clock_.Now());
            if (!moment) break;
            if (!stopped_) {
                board.phase = BoardPhase::Timed;
                timed_.emplace(*moment, &board);
                return;
            }
            board.conversation->Drop();
        }
        if (wantSlot_.empty() && inFlight_ < parallel_) {
            Fly(board);
            return;
        }
        board.phase = BoardPhase::WantsSlot;
        wantSlot_.push_back(&board);
    }

    void Fly(Board& board) {
        ++inFlight_;
        board.phase = BoardPhase::InFlight;
        board.conversation->Leave(clock_.Now());
        Add(board);
    }

    void End(Board& board) {
        --open_;
        board.succeeded = board.conversation->Succeeded();
        board.conversation.reset();
        board.endedLines = board.lines->str();
        board.lines.reset();
        curl_easy_setopt(board.handle.get(), CURLOPT_SHARE, nullptr);
        board.connections.reset();  // closes the board's connection
        handles_.push_back(std::move(board.handle));
        board.phase = BoardPhase::Done;
        busyAddresses_.erase(board.address);
        StartNextOfAddress(board.address);
    }

    // The first board in board order that waits for `address`, if any, starts now.
    void StartNextOfAddress(const std::string& address) {
        const auto waiting = waitingForAddress_.find(address);
        if (waiting == waitingForAddress_.end()) return;
        for (const auto& board : boards_) {
            if (board->phase != BoardPhase::WaitsForAddress || board->address != address) continue;
            if (--waiting->second == 0) waitingForAddress_.erase(waiting);
            if (stopped_) {
                // Never started: it ends without a line, as a board after the stop would.
                EndUnstarted(*board);
                StartNextOfAddress(address);
            } else {
                Begin(*board);
            }
            return;
        }
    }

    void EndUnstarted(Board& board) {
        --open_;
        board.phase = BoardPhase::Done;
    }

    // A request leaves no earlier than it is added: libcurl may send it in any later call into
    // the loop, also one that drives another board's socket (each drives every transfer whose
    // timer is due), before the next perform begins.
    void Add(Board& board) {
        board.sentAt = clock_.Now();
        curl_easy_setopt(board.handle.get(), CURLOPT_PRIVATE, &board);
        curl_easy_setopt(board.handle.get(), CURLOPT_TIMEOUT_MS, kBackstopMilliseconds);
        curl_easy_setopt(board.handle.get(), CURLOPT_CONNECTTIMEOUT_MS, kBackstopMilliseconds);
        if (curl_multi_add_handle(multi_.get(), board.handle.get()) != CURLM_OK) throw std::bad_alloc();
        board.inLoop = true;
        justAdded_.push_back(&board);
    }

    void Finished(Board& board, CURLcode result, Micros received, Micros clockLead) {
        curl_multi_remove_handle(multi_.get(), board.handle.get());
        board.inLoop = false;
        board.sentAgain = false;
        if (board.phase == BoardPhase::InFlight) --inFlight_;
        board.conversation->Finish(result,
                                   RequestTimes{board.sentAt, received, WireTrip(board.handle.get()), clockLead});
        Proceed(board);
    }

    static int OnSocket(CURL* handle, curl_socket_t socket, int what, void* loop, void*) {
        auto& self = *static_cast<BoardLoop*>(loop);
        self.sockets_.Watch(socket, what);
        Board* board = nullptr;
        if (what != CURL_POLL_REMOVE && curl_easy_getinfo(handle, CURLINFO_PRIVATE, &board) == CURLE_OK && board)
            board->waitingSince = std::max(board->waitingSince, self.clock_.Steady());
        return 0;
    }

    static int OnTimer(CURLM*, long milliseconds, void* loop) {
        auto& self = *static_cast<BoardLoop*>(loop);
        self.curlTimer_.reset();
        if (milliseconds >= 0) self.curlTimer_ = self.clock_.Steady() + std::chrono::milliseconds(milliseconds);
        return 0;
    }

    // Drives the transfers: those just added, those whose sockets were found ready and those
    // whose libcurl timer is due. The answers taken are stamped with the computer's clock right
    // after, and whatever they made ready leaves at once, before the window's next turn.
    void Perform() {
        do {
            // A request added leaves in this perform at the latest: its time-out counts from the
            // perform's end, however long the perform took.
            const std::vector<Board*> leaving = std::move(justAdded_);
            justAdded_.clear();
            const std::vector<SocketEvents> ready = std::move(ready_);
            ready_.clear();
            for (const auto& [socket, events] : ready) Act(socket, events);
            if (curlTimer_ && *curlTimer_ <= clock_.Steady()) Act(CURL_SOCKET_TIMEOUT, 0);
            const SteadyTime left = clock_.Steady();
            for (Board* board : leaving) board->waitingSince = std::max(board->waitingSince, left);
        } while (!justAdded_.empty());
    }

    void Act(curl_socket_t socket, int events) {
        int running = 0;
        if (curl_multi_socket_action(multi_.get(), socket, events, &running) == CURLM_OUT_OF_MEMORY)
            throw std::bad_alloc();
        const Micros received = clock_.Now();
        const Micros clockLead = ClockLead(received, clock_.Steady());
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            Board* board = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &board);
            const CURLcode result = message->data.result;
            if (result == CURLE_GOT_NOTHING && !board->sentAgain) {
                SendAgain(*board);
                continue;
            }
            Finished(*board, result, received, clockLead);
        }
    }

    // A connection closed with no answer at all: the board let it go idle (it closes a connection
    // that carries no request for a while) before the request reached it, as happens when the
    // loop is slow to send on a connection it opened. The request goes once more on a new
    // connection; a time request waits for a boundary again, with that boundary's second.
    void SendAgain(Board& board) {
        curl_multi_remove_handle(multi_.get(), board.handle.get());
        board.inLoop = false;
        board.sentAgain = true;
        if (board.phase != BoardPhase::Leaving) {
            Add(board);
            return;
        }
        const std::optional<Micros> moment = board.conversation->LeaveAt(clock_.Now());
        if (moment && !stopped_) {
            board.phase = BoardPhase::Timed;
            timed_.emplace(*moment, &board);
            return;
        }
        if (moment) {
            board.conversation->Drop();
            Proceed(board);
            return;
        }
        board.phase = BoardPhase::WantsSlot;
        wantSlot_.push_back(&board);
    }

    // Sleeps until a socket of the loop is ready, libcurl's timer or a request's time-out is
    // due, the window's turn comes or the first timed request is due to leave; the sockets found
    // ready are driven by the next perform.
    void Wait(SteadyTime serviceAt) {
        const SteadyTime now = clock_.Steady();
        SteadyTime until = std::min(serviceAt, nextOverdueCheck_);
        Micros wait = std::chrono::duration_cast<std::chrono::microseconds>(until - now).count();
        if (!timed_.empty()) wait = std::min(wait, timed_.begin()->first - kLeaveEarly - clock_.Now());
        // Whole milliseconds, rounded down: a timed request is never made late by the wait.
        int milliseconds = static_cast<int>(std::clamp<Micros>(wait / 1000, 0, 60000));
        if (curlTimer_) {
            // Rounded up: woken early, the loop would only spin until libcurl's moment.
            const Micros untilTimer = std::chrono::duration_cast<std::chrono::microseconds>(*curlTimer_ - now).count();
            milliseconds = std::min(milliseconds, static_cast<int>(std::max<Micros>(0, (untilTimer + 999) / 1000)));
        }
        ready_ = sockets_.Wait(milliseconds);
    }

    // The timed requests whose moment came leave together.
    void LeaveDue() {
        if (timed_.empty()) return;
        Micros now = clock_.Now();
        if (timed_.begin()->first - now > kFarthestMoment) Replan(now);
        std::vector<Board*> due;
        while (!timed_.empty() && timed_.begin()->first <= now + kLeaveEarly) {
            due.push_back(timed_.begin()->second);
            timed_.erase(timed_.begin());
        }
        for (Board* board : due) {
            if (board->conversation->Leave(now)) {
                board->phase = BoardPhase::Leaving;
                Add(*board);
                continue;
            }
            const std::optional<Micros> moment = board->conversation->LeaveAt(now);
            if (moment) {
                timed_.emplace(*moment, board);
            } else {
                board->phase = BoardPhase::WantsSlot;
                wantSlot_.push_back(board);
            }
        }
        Perform();
    }

    // The computer's clock went back: every waiting request takes a new moment from it.
    void Replan(Micros now) {
        std::multimap<Micros, Board*> replanned;
        for (const auto& [moment, board] : timed_) {
            const std::optional<Micros> newMoment = board->conversation->LeaveAt(now);
            replanned.emplace(newMoment.value_or(now), board);
        }
        timed_.swap(replanned);
    }

    // Ends the requests unanswered for their time-out since they left. The sockets are read
    // first, so an answer that came while the loop was busy is taken, not counted against its
    // board.
    void EndOverdueTransfers(SteadyTime now) {
        const auto overdue = [now](const std::unique_ptr<Board>& board) {
            return board->inLoop && board->waitingSince + kRequestTimeout <= now;
        };
        if (std::any_of(boards_.begin(), boards_.end(), overdue)) {
            ready_ = sockets_.Wait(0);
            Perform();
        }
        std::vector<Board*> unanswered;
        nextOverdueCheck_ = now + kServiceInterval;
        for (const auto& board : boards_) {
            if (!board->inLoop) continue;
            const SteadyTime deadline = board->waitingSince + kRequestTimeout;
            if (deadline <= now)
                unanswered.push_back(board.get());
            else
                nextOverdueCheck_ = std::min(nextOverdueCheck_, deadline);
        }
        const Micros received = clock_.Now();
        const Micros clockLead = ClockLead(received, clock_.Steady());
        for (Board* board : unanswered) Finished(*board, CURLE_OPERATION_TIMEDOUT, received, clockLead);
    }

    // The engine's rules, checked after every step of a debug build: at most `parallel` boards
    // in flight, at most the open bound with a connection open, and the counters and queues
    // agreeing with the boards' phases.
    void CheckRules() const {
#ifndef NDEBUG
        int inFlight = 0;
        int open = 0;
        std::size_t wantSlot = 0;
        std::size_t timed = 0;
        for (const auto& board : boards_) {
            switch (board->phase) {
            case BoardPhase::InFlight: ++inFlight; assert(board->inLoop); break;
            case BoardPhase::Leaving: assert(board->inLoop); break;
            case BoardPhase::WantsSlot: ++wantSlot; assert(!board->inLoop); break;
            case BoardPhase::Timed: ++timed; assert(!board->inLoop); break;
            case BoardPhase::WaitsForAddress: assert(!board->conversation); break;
            case BoardPhase::Done: assert(!board->inLoop && !board->conversation); break;
            }
            if (board->phase != BoardPhase::Done) ++open;
        }
        assert(inFlight == inFlight_ && inFlight_ <= parallel_);
        assert(open == open_ && open_ <= maxOpen_);
        assert(wantSlot == wantSlot_.size() && timed == timed_.size());
        assert(!stopped_ || timed_.empty());
#endif
    }

    const BoardRun& run_;
    const RunClock& clock_;
    const int capacity_;
    const int parallel_;
    const int maxOpen_;

    MultiHandle multi_;  // declared first: it outlives the boards in it
    std::vector<CurlHandle> handles_;  // handles free for the next boards
    std::deque<std::unique_ptr<Board>> boards_;  // started and not yet reported, in board order
    std::multimap<Micros, Board*> timed_;        // by the moment each is to leave
    std::deque<Board*> wantSlot_;
    std::unordered_set<std::string> busyAddresses_;
    std::unordered_map<std::string, int> waitingForAddress_;
    SteadyTime nextOverdueCheck_;
    SocketWatch sockets_;
    std::vector<SocketEvents> ready_;      // found ready by the last wait, driven by the next perform
    std::optional<SteadyTime> curlTimer_;  // when libcurl wants its timeouts driven
    std::size_t started_ = 0;
    int inFlight_ = 0;  // boards in conversation, each holding a slot
    int open_ = 0;      // boards started and not ended
    bool stopped_ = false;
    std::vector<Board*> justAdded_;  // added since the last perform, which sends them
};

}  // namespace

bool TalkToBoards(const BoardRun& run, CurlHandle firstHandle) {
    if (run.count == 0) return true;
    if (!firstHandle) return false;
    BoardLoop loop(run, std::move(firstHandle));
    return loop.Run();
}
