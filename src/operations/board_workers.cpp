#include "operations/board_workers.h"

#include "operations/fine_sleeps.h"
#include "operations/worker_room.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

void CurlHandleDeleter::operator()(CURL* handle) const {
    curl_easy_cleanup(handle);
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a waiting calling thread gives its window a turn.
constexpr std::chrono::milliseconds kServiceInterval(50);

// Boards waiting for a second boundary hold a thread each but no place; this bounds the threads
// to a multiple of the places.
constexpr int kThreadsPerPlace = 16;

// Workers kept free to take boards. A worker that has been on one board for a while (a silent
// board, or one waiting for a second boundary) is made up for by a new worker; boards that
// answer or fail at once are served by these few. A worker's memory (its stack, its HTTP
// client, its share of the allocator) is thus spent only where boards keep workers waiting.
constexpr std::size_t kFreeWorkers = 8;
constexpr std::chrono::milliseconds kHeldAfter(5);
constexpr SteadyClock::time_point kNotBusy = SteadyClock::time_point::max();

struct MultiHandleDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiHandleDeleter>;

// A connection cache of the board's own, given to its handle for the board's turn. A board's
// time request is sent from the sender's multi handle, whose own cache the board's connections
// would not be in; kept here, that request goes over the connection the board's login opened.
// The board's connection closes with it.
class BoardConnections {
public:
    explicit BoardConnections(CURL* handle) : handle_(handle), share_(curl_share_init()) {
        if (share_ && curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK)
            curl_easy_setopt(handle_, CURLOPT_SHARE, share_);
    }

    ~BoardConnections() {
        curl_easy_setopt(handle_, CURLOPT_SHARE, nullptr);
        curl_share_cleanup(share_);
    }

    BoardConnections(const BoardConnections&) = delete;
    BoardConnections& operator=(const BoardConnections&) = delete;

private:
    CURL* const handle_;
    CURLSH* const share_;
};

std::chrono::system_clock::time_point NextSecondBoundary(std::chrono::system_clock::time_point time) {
    return std::chrono::floor<std::chrono::seconds>(time) + std::chrono::seconds(1);
}

// A wake this far past the boundary (the machine stalled, or the computer's clock was stepped
// forward during the wait) would leave the boards that far behind; the send waits for the next
// second instead, once.
constexpr auto kLateWake = std::chrono::milliseconds(20);
// The wait is slept in pieces and the clock read after each, so that a step of the clock
// during the wait moves the wake with it.
constexpr auto kSleepPiece = std::chrono::milliseconds(100);

// Sleeps until the computer's clock turns to a new second and returns that second: the next
// one, or the one after it when the wake came late. A step of the clock backwards starts the
// wait again from the second it now shows, so that no step makes it wait over a second more.
std::time_t SleepToNextSecond() {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto boundary = NextSecondBoundary(now);
    for (bool retried = false;; retried = true) {
        while (now < boundary) {
            if (boundary - now > seconds(1)) boundary = NextSecondBoundary(now);
            std::this_thread::sleep_for(std::min<system_clock::duration>(boundary - now, kSleepPiece));
            now = system_clock::now();
        }
        if (retried || now - boundary <= kLateWake) return system_clock::to_time_t(floor<seconds>(now));
        boundary = NextSecondBoundary(now);
    }
}

}  // namespace

class BoardWorkers {
public:
    BoardWorkers(std::size_t count, int parallel, CurlHandle firstHandle, const BoardWork& work)
        : count_(count),
          room_(std::min(kMaxParallel, WorkersTheOpenFileLimitAllows())),
          parallel_(std::clamp(parallel, 1, room_)),
          maxThreads_(std::max(parallel_, std::min(kThreadsPerPlace * parallel_, room_))),
          work_(work),
          spareHandle_(std::move(firstHandle)),
          results_(count) {}

    ~BoardWorkers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        jobs_.notify_all();
        sendQueued_.notify_all();
        for (std::thread& thread : threads_) thread.join();
        if (sender_.joinable()) sender_.join();
    }

    BoardWorkers(const BoardWorkers&) = delete;
    BoardWorkers& operator=(const BoardWorkers&) = delete;

    bool Run(const BoardReport& report, const StillWaiting& waiting) {
        if (parallel_ == 1) return RunHere(report);
        std::unique_lock<std::mutex> lock(mutex_);
        bool stopped = false;
        std::size_t reported = 0;
        auto lastServiced = SteadyClock::now();
        for (;;) {
            while (reported < started_ && results_[reported].finished) {
                const Result result = std::move(results_[reported]);
                lock.unlock();
                const bool goOn = report(reported, result.succeeded, result.lines);
                lock.lock();
                ++reported;
                lastServiced = SteadyClock::now();
                stopped = stopped || !goOn;
            }
            if (reported == count_ || (stopped && reported == started_)) break;
            // Reporting first and starting after keeps a run with one place exactly sequential:
            // the next board starts only once the user could stop the run.
            while (!stopped && CanStart()) Start();

            const auto serviceAt = lastServiced + kServiceInterval;
            const bool ready = boardDone_.wait_until(lock, std::min(serviceAt, NextWorkerHeld(SteadyClock::now())), [&] {
                return (reported < started_ && results_[reported].finished) || (!stopped && CanStart());
            });
            const auto now = SteadyClock::now();
            AddWorkersForHeldOnes(now);
            if (!ready && now >= serviceAt) {
                lock.unlock();
                const bool goOn = !waiting || waiting();
                lock.lock();
                lastServiced = SteadyClock::now();
                stopped = stopped || !goOn;
            }
        }
        return !stopped;
    }

    CURLcode SendOnNextSecond(CURL* handle, const SetTime& setTime) {
        // Made ready now for the second to come, so that at the boundary it only has to leave.
        const std::time_t expected =
            std::chrono::system_clock::to_time_t(NextSecondBoundary(std::chrono::system_clock::now()));
        setTime(expected);
        TimedSend send{handle, setTime, expected};
        std::unique_lock<std::mutex> lock(mutex_);
        if (!sender_.joinable()) sender_ = std::thread(&BoardWorkers::SendOnSecondBoundaries, this);
        timedSends_.push_back(&send);
        --talking_;
        sendQueued_.notify_one();
        boardDone_.notify_one();
        sendsDone_.wait(lock, [&send] { return send.done; });
        ++talking_;
        return send.result;
    }

private:
    // A board's request waiting for the next second.
    struct TimedSend {
        CURL* handle;
        const SetTime& setTime;
        std::time_t preparedFor;
        CURLcode result = CURLE_SEND_ERROR;  // until its transfer completes
        bool done = false;
    };

    struct Result {
        bool finished = false;
        bool succeeded = false;
        std::string lines;
    };

    // One board after another on the calling thread and one handle: the run as it always was,
    // without handing each board to a thread and back.
    bool RunHere(const BoardReport& report) {
        for (std::size_t index = 0; index < count_; ++index) {
            std::ostringstream lines;
            BoardTurn turn(*this, spareHandle_.get(), index, lines);
            const bool succeeded = DoWork(turn);
            if (!report(index, succeeded, lines.str())) return false;
        }
        return true;
    }

    bool DoWork(BoardTurn& turn) {
        try {
            return work_(turn);
        } catch (...) {
            return false;  // the board fails with the lines it wrote; the run goes on
        }
    }

    bool CanStart() const {
        return started_ < count_ && talking_ < parallel_ &&
               (idle_ > queue_.size() || threads_.size() < static_cast<std::size_t>(maxThreads_));
    }

    void Start() {
        queue_.push_back(started_++);
        ++talking_;
        if (idle_ >= queue_.size()) {
            jobs_.notify_one();
            return;
        }
        if (threads_.size() < kFreeWorkers) AddWorker();
    }

    bool BoardsWaitForAWorker() const {
        return queue_.size() > idle_ + arriving_ && threads_.size() < static_cast<std::size_t>(maxThreads_);
    }

    // When the next worker will have been on its board long enough to be made up for.
    SteadyClock::time_point NextWorkerHeld(SteadyClock::time_point now) const {
        SteadyClock::time_point next = SteadyClock::time_point::max();
        if (!BoardsWaitForAWorker()) return next;
        for (const SteadyClock::time_point since : busySince_)
            if (since != kNotBusy && since + kHeldAfter > now) next = std::min(next, since + kHeldAfter);
        return next;
    }

    void AddWorkersForHeldOnes(SteadyClock::time_point now) {
        if (!BoardsWaitForAWorker()) return;
        std::size_t held = 0;
        for (const SteadyClock::time_point since : busySince_) held += since != kNotBusy && now - since >= kHeldAfter;
        const std::size_t wanted = std::min(held + kFreeWorkers, static_cast<std::size_t>(maxThreads_));
        while (threads_.size() < wanted && BoardsWaitForAWorker() && AddWorker()) {
        }
    }

    // Without a handle for a new worker, the boards wait for the workers there are.
    bool AddWorker() {
        CurlHandle handle = spareHandle_ ? std::move(spareHandle_) : CurlHandle(curl_easy_init());
        if (!handle) return false;
        busySince_.push_back(kNotBusy);
        threads_.emplace_back(&BoardWorkers::Work, this, std::move(handle), busySince_.size() - 1);
        ++arriving_;
        return true;
    }

    // Sends the requests waiting for a second boundary, all of them from this one thread at
    // once: it puts them on the wire within a few milliseconds of the boundary, where a thread
    // per board would take turns on the processors with the other boards' threads first.
    void SendOnSecondBoundaries() {
        const FineSleeps fineSleeps;  // the wait for a boundary ends on the millisecond
        const MultiHandle multi(curl_multi_init());
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            sendQueued_.wait(lock, [this] { return quit_ || !timedSends_.empty(); });
            // The run ends only when every board is done, so no board is left waiting.
            if (quit_) return;
            lock.unlock();
            const std::time_t second = SleepToNextSecond();
            lock.lock();
            std::vector<TimedSend*> sends;
            sends.swap(timedSends_);
            lock.unlock();
            SendTogether(multi.get(), sends, second);
            lock.lock();
            for (TimedSend* send : sends) send->done = true;
            sendsDone_.notify_all();
        }
    }

    static void SendTogether(CURLM* multi, const std::vector<TimedSend*>& sends, std::time_t second) {
        int running = 0;
        for (TimedSend* send : sends) {
            try {
                if (send->preparedFor != second) send->setTime(second);
            } catch (...) {
                continue;  // the request fails
            }
            if (!multi || curl_multi_add_handle(multi, send->handle) != CURLM_OK) continue;
            curl_easy_setopt(send->handle, CURLOPT_PRIVATE, send);
            ++running;
        }
        while (running > 0) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) break;
            if (running > 0 && curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            char* send = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &send);
            if (send) reinterpret_cast<TimedSend*>(send)->result = message->data.result;
        }
        // A handle that was never added is left as it is.
        for (TimedSend* send : sends) curl_multi_remove_handle(multi, send->handle);
    }

    void Work(CurlHandle handle, std::size_t worker) {
        std::unique_lock<std::mutex> lock(mutex_);
        --arriving_;
        for (;;) {
            ++idle_;
            jobs_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            --idle_;
            if (quit_) return;
            const std::size_t index = queue_.front();
            queue_.pop_front();
            busySince_[worker] = SteadyClock::now();
            lock.unlock();

            std::ostringstream lines;
            bool succeeded = false;
            {
                // The board's connection closes when it is done instead of lingering in a
                // cache, which with hundreds of boards at once would run into the limit of open
                // files.
                BoardConnections connections(handle.get());
                BoardTurn turn(*this, handle.get(), index, lines);
                succeeded = DoWork(turn);
            }
            // A fresh handle, and so a cookie store of its own, for the next board.
            CurlHandle fresh(curl_easy_init());
            if (fresh) handle = std::move(fresh);

            lock.lock();
            busySince_[worker] = kNotBusy;
            results_[index].finished = true;
            results_[index].succeeded = succeeded;
            results_[index].lines = lines.str();
            --talking_;
            boardDone_.notify_one();
        }
    }

    const std::size_t count_;
    const int room_;  // most workers the process can hold
    const int parallel_;
    const int maxThreads_;
    const BoardWork& work_;

    std::mutex mutex_;
    std::condition_variable jobs_;       // workers wait for a board
    std::condition_variable boardDone_;  // the calling thread waits for a result or a free place
    std::condition_variable sendQueued_;  // the sender waits for a request to send
    std::condition_variable sendsDone_;   // boards wait for their request to have been sent
    std::vector<TimedSend*> timedSends_;
    std::thread sender_;
    CurlHandle spareHandle_;
    std::vector<Result> results_;
    std::deque<std::size_t> queue_;
    // When each worker took its board; kNotBusy while it has none.
    std::vector<SteadyClock::time_point> busySince_;
    std::vector<std::thread> threads_;
    std::size_t started_ = 0;
    std::size_t idle_ = 0;
    std::size_t arriving_ = 0;  // workers started that have not yet asked for a board
    int talking_ = 0;
    bool quit_ = false;
};

CURLcode BoardTurn::SendOnNextSecond(const SetTime& setTime) {
    return workers_.SendOnNextSecond(handle, setTime);
}

bool WorkOnBoards(std::size_t count, int parallel, CurlHandle firstHandle, const BoardWork& work,
               const BoardReport& report, const StillWaiting& waiting) {
    if (count == 0) return true;
    if (!firstHandle) return false;
    BoardWorkers workers(count, parallel, std::move(firstHandle), work);
    return workers.Run(report, waiting);
}
