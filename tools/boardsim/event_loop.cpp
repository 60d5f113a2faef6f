/*
 * Waits on epoll for descriptors and timers together, using the nearest timer as the timeout. Each
 * round of Run calls the handlers of ready descriptors, then the due timers. Epoll holds raw
 * pointers to Watched entries, so Forget parks an entry in forgotten_ until no event of the round
 * can refer to it.
 */
#include "event_loop.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

EventLoop::EventLoop() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
    if (epoll_ < 0) throw std::runtime_error("epoll_create1 failed");
}

EventLoop::~EventLoop() { close(epoll_); }

void EventLoop::Watch(int fd, std::uint32_t events, FdHandler handler) {
    auto entry = std::make_unique<Watched>(Watched{fd, std::move(handler)});
    epoll_event event{};
    event.events = events;
    event.data.ptr = entry.get();
    // Adding a descriptor that is already watched fails here and throws, leaving its present entry
    // in place.
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) throw std::runtime_error("epoll_ctl failed");
    watched_[fd] = std::move(entry);
}

void EventLoop::Change(int fd, std::uint32_t events) {
    const auto it = watched_.find(fd);
    if (it == watched_.end()) return;
    epoll_event event{};
    event.events = events;
    event.data.ptr = it->second.get();
    epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
}

// Call this while fd is still open, as epoll cannot remove a closed descriptor.
void EventLoop::Forget(int fd) {
    const auto it = watched_.find(fd);
    if (it == watched_.end()) return;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    // Events of this batch may still point at it: keep it until the batch is done.
    it->second->forgotten = true;
    forgotten_.push_back(std::move(it->second));
    watched_.erase(it);
}

EventLoop::Timer EventLoop::After(double seconds, std::function<void()> action) {
    const Timer timer{Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(seconds)),
                      nextTimer_++};
    timers_.emplace(timer, std::move(action));
    return timer;
}

void EventLoop::Cancel(Timer& timer) {
    timers_.erase(timer);
    timer = Timer();
}

int EventLoop::TimeoutMs() const {
    if (timers_.empty()) return -1;
    const auto wait = timers_.begin()->first.first - Clock::now();
    if (wait <= Clock::duration::zero()) return 0;
    // Rounded up, so that a timer never wakes the loop just before it is due.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
}

void EventLoop::FireTimers() {
    const auto now = Clock::now();
    while (!timers_.empty() && timers_.begin()->first.first <= now) {
        const auto due = timers_.begin();
        // Taken out of the map before it runs, so the action may freely add or cancel timers.
        const std::function<void()> action = std::move(due->second);
        timers_.erase(due);
        action();
    }
}

void EventLoop::Run() {
    epoll_event events[256];
    for (;;) {
        const int ready = epoll_wait(epoll_, events, 256, TimeoutMs());
        // An interrupted wait leaves ready at -1: the handlers are skipped and the timers still
        // run.
        if (ready < 0 && errno != EINTR) throw std::runtime_error("epoll_wait failed");
        for (int i = 0; i < ready; ++i) {
            Watched* entry = static_cast<Watched*>(events[i].data.ptr);
            if (!entry->forgotten) entry->handler(events[i].events);
        }
        forgotten_.clear();
        FireTimers();
        // Timer actions may call Forget too.
        forgotten_.clear();
    }
}
