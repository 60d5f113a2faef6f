#include "http_connection.h"

#include "board.h"
#include "event_loop.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kMaxHeadBytes = 16 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024;
constexpr double kKeepAliveSeconds = 2;
// Requests served on one connection; the last reply says "Connection: close".
constexpr int kRequestsPerConnection = 5;
constexpr std::size_t kChunkBytes = 64 * 1024;

const char* ReasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Internal Server Error";
    }
}

bool SameText(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The request line and headers of one request.
struct Head {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;

    std::string Header(const char* name) const {
        for (const auto& [key, value] : headers)
            if (SameText(key, name)) return value;
        return std::string();
    }
};

// Parses the text before the blank line; false when it is not an HTTP request.
bool ParseHead(const std::string& text, Head& head) {
    std::size_t lineEnd = text.find("\r\n");
    const std::string line = text.substr(0, lineEnd);
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) return false;
    head.method = line.substr(0, first);
    head.target = line.substr(first + 1, second - first - 1);
    head.version = line.substr(second + 1);
    if (head.method.empty() || head.target.empty() || head.version.compare(0, 5, "HTTP/") != 0) return false;
    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = text.find("\r\n", start);
        const std::string header = text.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const std::size_t colon = header.find(':');
        if (colon == std::string::npos || colon == 0) return false;
        const std::size_t value = header.find_first_not_of(" \t", colon + 1);
        const std::size_t valueEnd = header.find_last_not_of(" \t");
        head.headers.emplace_back(header.substr(0, colon),
                                  value == std::string::npos ? std::string() : header.substr(value, valueEnd + 1 - value));
    }
    return true;
}

bool ParseLength(const std::string& text, std::size_t& length) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18) return false;
    length = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

// One client connection. It lives as long as the loop watches its socket.
class Connection {
public:
    Connection(EventLoop& loop, int fd, Board& board) : loop_(loop), fd_(fd), board_(board) {}

    void OnEvents(std::uint32_t events) {
        if (events & (EPOLLERR | EPOLLHUP)) {
            Close();
            return;
        }
        if (events & EPOLLIN) {
            if (!ReadAvailable()) return;
            if (!writing_) ServeBuffered();
        }
        if ((events & EPOLLOUT) && writing_ && Flush()) ServeBuffered();
    }

    // Ends the connection if no request comes within the keep-alive time.
    void WaitForRequest() {
        loop_.Cancel(idle_);
        idle_ = loop_.After(kKeepAliveSeconds, [this] { Close(); });
    }

private:
    // Reads what the client sent, noting when the kernel received the last of it; false when the
    // connection is gone.
    bool ReadAvailable() {
        char buffer[16 * 1024];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        for (;;) {
            iovec part{buffer, sizeof buffer};
            msghdr message{};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(fd_, &message, 0);
            if (n > 0) {
                const cmsghdr* stamp = CMSG_FIRSTHDR(&message);
                if (stamp && stamp->cmsg_level == SOL_SOCKET && stamp->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec received{};
                    std::memcpy(&received, CMSG_DATA(stamp), sizeof received);
                    received_ = static_cast<double>(received.tv_sec) + received.tv_nsec / 1e9;
                }
                in_.append(buffer, static_cast<std::size_t>(n));
                if (in_.size() <= kMaxHeadBytes + kMaxBodyBytes) continue;
                // More than a request and its body: serve what is here first. Sent on top of a
                // reply that is on its way, it is no client of a board.
                if (!writing_) break;
                Close();
                return false;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n < 0 && errno == EINTR) continue;
            Close();
            return false;
        }
        return true;
    }

    // Serves the complete requests received, one after another, while no reply is on its way.
    void ServeBuffered() {
        while (!closed_ && !writing_) {
            const std::size_t headEnd = in_.find("\r\n\r\n");
            if (headEnd == std::string::npos) {
                if (in_.size() > kMaxHeadBytes) Close();
                return;
            }
            loop_.Cancel(idle_);
            if (!headRead_) {
                head_ = Head();
                if (!ParseHead(in_.substr(0, headEnd), head_)) {
                    in_.erase(0, headEnd + 4);
                    Send(400, Reply(), false, false);
                    continue;
                }
                headRead_ = true;
                bodyLength_ = 0;
                if (!head_.Header("Content-Length").empty() && !ParseLength(head_.Header("Content-Length"), bodyLength_)) {
                    headRead_ = false;
                    in_.clear();
                    Send(400, Reply(), false, true);
                    return;
                }
                if (bodyLength_ > kMaxBodyBytes) {
                    // The body is never read: the connection ends with the reply.
                    headRead_ = false;
                    in_.clear();
                    Send(413, Reply(), false, true);
                    return;
                }
                if (SameText(head_.Header("Expect"), "100-continue")) {
                    Write("HTTP/1.1 100 Continue\r\n\r\n");
                    continue;
                }
            }
            const std::size_t bodyStart = headEnd + 4;
            if (in_.size() < bodyStart + bodyLength_) {
                if (idle_ == EventLoop::Timer()) WaitForRequest();
                return;
            }
            // A request arrives with its last byte; the loop may come to it later.
            const double arrived = received_ > 0 ? received_ : Now();
            Request request;
            request.method = head_.method;
            request.path = head_.target.substr(0, head_.target.find('?'));
            request.contentType = head_.Header("Content-Type");
            request.cookie = head_.Header("Cookie");
            request.body = in_.substr(bodyStart, bodyLength_);
            in_.erase(0, bodyStart + bodyLength_);
            headRead_ = false;
            Dispatch(std::move(request), arrived);
        }
    }

    // A request reaches the board its network's delay after the kernel received it here; the
    // board answers it then, and its answer comes back after the delay of the way back.
    void Dispatch(Request request, double received) {
        const bool closeAfter = head_.version == "HTTP/1.0" && !SameText(head_.Header("Connection"), "Keep-Alive");
        if (request.method != "POST" || request.path != "/api.php") {
            Send(404, Reply(), false, closeAfter);
            return;
        }
        const WayDelay there = board_.NetworkDelay();
        const double arrived = received + there.seconds;
        if (arrived <= received) {
            Handle(std::move(request), arrived, there.spiked, closeAfter);
            return;
        }
        writing_ = true;  // nothing more is read until the reply is out
        delay_ = loop_.After(arrived - Now(), [this, request, arrived, spiked = there.spiked, closeAfter] {
            delay_ = EventLoop::Timer();
            writing_ = false;
            Handle(request, arrived, spiked, closeAfter);
            if (!writing_) ServeBuffered();
        });
    }

    void Handle(Request request, double arrived, bool spikedThere, bool closeAfter) {
        const WayDelay back = board_.NetworkDelay();
        const Received received = board_.Receive(std::move(request), arrived, spikedThere || back.spiked);
        const bool slow = board_.config().mode == FaultMode::Slow;
        // A slow board answers late, as it is when the reply leaves; any other acts on arrival.
        std::optional<Reply> answer;
        if (!slow) answer = board_.Answer(received);
        const double late = (slow ? board_.config().slowSeconds : answer->workSeconds) + back.seconds;
        if (late <= 0) {
            Send(200, *answer, true, closeAfter);
            return;
        }
        writing_ = true;  // nothing more is read until the late reply is out
        delay_ = loop_.After(late, [this, received, answer, closeAfter] {
            delay_ = EventLoop::Timer();
            writing_ = false;
            if (Send(200, answer ? *answer : board_.Answer(received), true, closeAfter)) ServeBuffered();
        });
    }

    // Starts a reply: the board's (`fromBoard`, JSON) or an empty one with `status`. True when it
    // is all written and the connection waits for the next request.
    bool Send(int status, const Reply& reply, bool fromBoard, bool closeAfter) {
        const bool closing = ++served_ >= kRequestsPerConnection || SameText(head_.Header("Connection"), "close");
        const int code = fromBoard ? reply.status : status;
        std::string text = "HTTP/1.1 " + std::to_string(code) + " " + ReasonPhrase(code) + "\r\n";
        if (closing) text += "Connection: close\r\n";
        text += "Content-Length: " + std::to_string(reply.length) + "\r\n";
        if (fromBoard) text += "Content-Type: application/json\r\n";
        if (!closing) text += "Keep-Alive: timeout=" + std::to_string(static_cast<int>(kKeepAliveSeconds)) +
                              ", max=" + std::to_string(kRequestsPerConnection) + "\r\n";
        for (const std::string& cookie : reply.cookies) text += "Set-Cookie: " + cookie + "\r\n";
        text += "\r\n";
        text += reply.body;
        spacesLeft_ = reply.rest == Reply::Rest::Spaces ? reply.length - reply.body.size() : 0;
        dropAfter_ = reply.rest == Reply::Rest::Drop;
        closeAfter_ = closing || closeAfter;
        return Write(std::move(text));
    }

    bool Write(const std::string& text) {
        out_ += text;
        writing_ = true;
        return Flush();
    }

    // Writes what the socket takes, the rest when it is writable again. True when all is written
    // and the connection stays.
    bool Flush() {
        static const std::string kSpaces(kChunkBytes, ' ');
        while (!closed_) {
            const bool spaces = sent_ == out_.size();
            if (spaces && spacesLeft_ == 0) break;
            const char* data = spaces ? kSpaces.data() : out_.data() + sent_;
            const std::size_t size = spaces ? std::min(spacesLeft_, kChunkBytes) : out_.size() - sent_;
            const ssize_t n = send(fd_, data, size, MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!awaitsWritable_) loop_.Change(fd_, EPOLLIN | EPOLLOUT);
                awaitsWritable_ = true;
                return false;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                Close();
                return false;
            }
            if (spaces)
                spacesLeft_ -= static_cast<std::size_t>(n);
            else
                sent_ += static_cast<std::size_t>(n);
        }
        if (closed_) return false;
        out_.clear();
        sent_ = 0;
        // A 100 Continue alone ends nothing: the request is still to come.
        if (!headRead_ && (dropAfter_ || closeAfter_)) {
            Close();
            return false;
        }
        if (awaitsWritable_) loop_.Change(fd_, EPOLLIN);
        awaitsWritable_ = false;
        writing_ = false;
        if (!headRead_) WaitForRequest();
        return true;
    }

    void Close() {
        if (closed_) return;
        closed_ = true;
        loop_.Cancel(idle_);
        loop_.Cancel(delay_);
        loop_.Forget(fd_);
        close(fd_);
    }

    EventLoop& loop_;
    const int fd_;
    Board& board_;
    bool closed_ = false;
    std::string in_;
    double received_ = 0;  // epoch seconds the kernel received the last bytes read
    bool headRead_ = false;  // head_ is the request whose body is awaited
    Head head_;
    std::size_t bodyLength_ = 0;
    int served_ = 0;
    bool writing_ = false;  // a reply is on its way (or held back)
    std::string out_;
    std::size_t sent_ = 0;
    std::size_t spacesLeft_ = 0;
    bool awaitsWritable_ = false;
    bool dropAfter_ = false;
    bool closeAfter_ = false;
    EventLoop::Timer idle_;
    EventLoop::Timer delay_;
};

void AcceptAll(EventLoop& loop, int listener, Board& board) {
    for (;;) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        // A reply goes out as one write, but a later one must not wait for the client's delayed
        // ACK of the earlier.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // The time a request arrived is when the kernel received it, not when the loop read it.
        setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        auto connection = std::make_shared<Connection>(loop, fd, board);
        loop.Watch(fd, EPOLLIN, [connection](std::uint32_t events) { connection->OnEvents(events); });
        connection->WaitForRequest();
    }
}

}  // namespace

void ServeHttp(EventLoop& loop, int listener, Board& board) {
    loop.Watch(listener, EPOLLIN, [&loop, listener, &board](std::uint32_t) { AcceptAll(loop, listener, board); });
}
