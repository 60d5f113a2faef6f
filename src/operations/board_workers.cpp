#include "operations/board_workers.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <map>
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

}  // namespace

class BoardWorkers {
public:
    BoardWorkers(std::size_t count, int parallel, CurlHandle firstHandle, const BoardWork& work)
        : count_(count),
          parallel_(std::clamp(parallel, 1, kMaxParallel)),
          maxThreads_(std::max(parallel_, std::min(kThreadsPerPlace * parallel_, kMaxParallel))),
          work_(work),
          spareHandle_(std::move(firstHandle)),
          results_(count) {}

    ~BoardWorkers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        jobs_.notify_all();
        for (std::thread& thread : threads_) thread.join();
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
            const bool ready = boardDone_.wait_until(lock, serviceAt, [&] {
                return (reported < started_ && results_[reported].finished) || (!stopped && CanStart());
            });
            if (!ready) {
                lock.unlock();
                const bool goOn = !waiting || waiting();
                lock.lock();
                lastServiced = SteadyClock::now();
                stopped = stopped || !goOn;
            }
        }
        return !stopped;
    }

    std::time_t NextSecond() {
        // Slept on the steady clock, so that a step of the computer's clock cannot stretch the
        // wait beyond one second; the value is whatever second the clock shows on waking.
        using namespace std::chrono;
        const auto now = system_clock::now();
        const auto boundary = time_point_cast<seconds>(now) + seconds(1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --talking_;
            ++boundaries_[system_clock::to_time_t(boundary)].waiting;
        }
        boardDone_.notify_one();
        std::this_thread::sleep_until(SteadyClock::now() + (boundary - now));
        auto woke = system_clock::now();
        for (int spins = 0; woke < boundary && spins < 1000; ++spins) {
            std::this_thread::yield();
            woke = system_clock::now();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++talking_;
        }
        return system_clock::to_time_t(time_point_cast<seconds>(woke));
    }

    void WaitForTheSecondsOthers(std::time_t second) {
        // The boards are counted under the second they waited for, which the value sent is
        // unless the computer's clock was stepped meanwhile.
        std::unique_lock<std::mutex> lock(mutex_);
        auto found = boundaries_.lower_bound(second);
        if (found == boundaries_.end()) found = std::prev(boundaries_.end());
        Boundary& boundary = found->second;
        ++boundary.sent;
        if (boundary.sent >= boundary.waiting) {
            boundaryPassed_.notify_all();
        } else {
            boundaryPassed_.wait_for(lock, std::chrono::seconds(1),
                                     [&boundary] { return boundary.sent >= boundary.waiting; });
        }
    }

private:
    // The boards that waited for one second boundary, and how many of them have sent their time.
    struct Boundary {
        int waiting = 0;
        int sent = 0;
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
        // Without a handle for a new worker, the board waits for one of the workers there are.
        CurlHandle handle = spareHandle_ ? std::move(spareHandle_) : CurlHandle(curl_easy_init());
        if (handle) threads_.emplace_back(&BoardWorkers::Work, this, std::move(handle));
    }

    void Work(CurlHandle handle) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            jobs_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            --idle_;
            if (quit_) return;
            const std::size_t index = queue_.front();
            queue_.pop_front();
            lock.unlock();

            std::ostringstream lines;
            BoardTurn turn(*this, handle.get(), index, lines);
            const bool succeeded = DoWork(turn);
            // A fresh handle for the next board: the finished board's connection closes now
            // instead of lingering in the cache, which with hundreds of boards at once would run
            // into the limit of open files.
            CurlHandle fresh(curl_easy_init());
            if (fresh) handle = std::move(fresh);

            lock.lock();
            results_[index].finished = true;
            results_[index].succeeded = succeeded;
            results_[index].lines = lines.str();
            --talking_;
            boardDone_.notify_one();
        }
    }

    const std::size_t count_;
    const int parallel_;
    const int maxThreads_;
    const BoardWork& work_;

    std::mutex mutex_;
    std::condition_variable jobs_;       // workers wait for a board
    std::condition_variable boardDone_;  // the calling thread waits for a result or a free place
    std::condition_variable boundaryPassed_;
    std::map<std::time_t, Boundary> boundaries_;
    CurlHandle spareHandle_;
    std::vector<Result> results_;
    std::deque<std::size_t> queue_;
    std::vector<std::thread> threads_;
    std::size_t started_ = 0;
    std::size_t idle_ = 0;
    int talking_ = 0;
    bool quit_ = false;
};

std::time_t BoardTurn::NextSecond() {
    second_ = workers_.NextSecond();
    return second_;
}

void BoardTurn::WaitForTheSecondsOthers() {
    if (second_ != 0) workers_.WaitForTheSecondsOthers(second_);
}

bool WorkOnBoards(std::size_t count, int parallel, CurlHandle firstHandle, const BoardWork& work,
               const BoardReport& report, const StillWaiting& waiting) {
    if (count == 0) return true;
    if (!firstHandle) return false;
    BoardWorkers workers(count, parallel, std::move(firstHandle), work);
    return workers.Run(report, waiting);
}
