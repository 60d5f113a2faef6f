#pragma once
// Boards whose fault is in HTTP itself, played on bare sockets: `silent` accepts connections and
// never answers, `trickle` answers one byte per second, `invalid_http` answers garbage and closes.

#include "site.h"

#include <deque>

class EventLoop;

class RawBoard {
public:
    // Plays `mode` on `listener` (listening, nonblocking) from the loop's thread.
    RawBoard(EventLoop& loop, int listener, FaultMode mode);
    RawBoard(const RawBoard&) = delete;
    RawBoard& operator=(const RawBoard&) = delete;

private:
    void Accept();
    void OnReadable(int fd);
    void TrickleNext(int fd, unsigned long long serial, std::size_t sent);
    void Close(int fd);

    struct Connection {
        int fd;
        unsigned long long serial;  // tells a connection from a later one on the same descriptor
    };

    EventLoop& loop_;
    const int listener_;
    const FaultMode mode_;
    std::deque<Connection> connections_;  // oldest first
    unsigned long long accepted_ = 0;
};
