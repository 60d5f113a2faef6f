#include "raw_boards.h"

#include "event_loop.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

// Connections a board holds open; the oldest is dropped for a new one beyond this.
constexpr std::size_t kMaxConnections = 64;

const std::string kTrickleReply =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 15\r\n\r\n{\"result\":\"ok\"}";
const char kGarbage[] = "\x01\x02 this is not an answer \xFF\r\n\r\n";

}  // namespace

RawBoard::RawBoard(EventLoop& loop, int listener, FaultMode mode)
    : loop_(loop), listener_(listener), mode_(mode) {
    loop_.Watch(listener_, EPOLLIN, [this](std::uint32_t) { Accept(); });
}

void RawBoard::Accept() {
    for (;;) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (connections_.size() >= kMaxConnections) Close(connections_.front().fd);
        connections_.push_back({fd, ++accepted_});
        loop_.Watch(fd, EPOLLIN, [this, fd](std::uint32_t) { OnReadable(fd); });
        if (mode_ == FaultMode::Trickle) TrickleNext(fd, accepted_, 0);
    }
}

void RawBoard::OnReadable(int fd) {
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n > 0 && mode_ == FaultMode::InvalidHttp) {
        if (send(fd, kGarbage, sizeof kGarbage - 1, MSG_NOSIGNAL) < 0) {
            // The client is gone: it is closed all the same.
        }
    }
    if (n <= 0 || mode_ == FaultMode::InvalidHttp) Close(fd);
}

// The next byte of the reply a second from now, for as long as the connection lasts.
void RawBoard::TrickleNext(int fd, unsigned long long serial, std::size_t sent) {
    loop_.After(1.0, [this, fd, serial, sent] {
        const bool open = std::any_of(connections_.begin(), connections_.end(), [&](const Connection& c) {
            return c.fd == fd && c.serial == serial;
        });
        if (!open || sent == kTrickleReply.size()) return;
        const bool went = send(fd, &kTrickleReply[sent], 1, MSG_NOSIGNAL) == 1;
        TrickleNext(fd, serial, went ? sent + 1 : sent);
    });
}

void RawBoard::Close(int fd) {
    loop_.Forget(fd);
    close(fd);
    connections_.erase(std::find_if(connections_.begin(), connections_.end(),
                                    [fd](const Connection& c) { return c.fd == fd; }));
}
