#pragma once
// A single-threaded event loop over epoll: callbacks for ready file descriptors and timers.
// Everything registered with a loop is used from its thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    using FdHandler = std::function<void(std::uint32_t events)>;
    // Identifies a pending timer; a default value is no timer.
    using Timer = std::pair<Clock::time_point, std::uint64_t>;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Watches `fd` for `events` (EPOLLIN, EPOLLOUT ...). The loop never closes it.
    void Watch(int fd, std::uint32_t events, FdHandler handler);
    void Change(int fd, std::uint32_t events);
    // Stops watching `fd`; safe from within any handler, its own included.
    void Forget(int fd);

    Timer After(double seconds, std::function<void()> action);
    // Cancels a pending timer; a fired or default one is ignored.
    void Cancel(Timer& timer);

    // Runs the handlers and timers as they come, for ever.
    void Run();

private:
    struct Watched {
        int fd;
        FdHandler handler;
        bool forgotten = false;
    };

    int TimeoutMs() const;
    void FireTimers();

    int epoll_;
    std::map<int, std::unique_ptr<Watched>> watched_;
    std::vector<std::unique_ptr<Watched>> forgotten_;  // freed once the current batch is done
    std::map<Timer, std::function<void()>> timers_;
    std::uint64_t nextTimer_ = 1;
};
