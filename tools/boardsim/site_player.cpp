#include "site_player.h"

#include "http_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace {

// Threads serving the boards. One keeps up with a site of 10,000 boards asked 128 at a time; the
// second takes over while the first is busy with a long reply.
constexpr std::size_t kLoopThreads = 2;
constexpr int kListenBacklog = 64;

// A nonblocking socket bound to the endpoint; `address` tells the port it got.
int BindSocket(const Endpoint& endpoint, std::string& address) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(endpoint.port));
    inet_pton(AF_INET, endpoint.host.c_str(), &addr.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        throw std::runtime_error("cannot bind " + endpoint.host + ":" + std::to_string(endpoint.port));
    }
    socklen_t length = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    address = endpoint.host + ":" + std::to_string(ntohs(addr.sin_port));
    return fd;
}

}  // namespace

SitePlayer::SitePlayer(const std::vector<BoardConfig>& configs) {
    for (std::size_t i = 0; i < kLoopThreads; ++i) loops_.push_back(std::make_unique<EventLoop>());
    for (const BoardConfig& config : configs) {
        boards_.push_back(std::make_unique<Board>(config));
        Board& board = *boards_.back();
        std::string address;
        const int fd = BindSocket(config.endpoint, address);
        board.SetAddress(address);
        // Offline: the port is bound but never listened on, so connections are refused.
        if (config.mode == FaultMode::Offline) continue;
        if (listen(fd, kListenBacklog) != 0) throw std::runtime_error("listen failed on " + address);
        if (IsRawMode(config.mode))
            rawBoards_.push_back(std::make_unique<RawBoard>(NextLoop(), fd, config.mode));
        else
            ServeHttp(NextLoop(), fd, board);
    }
}

EventLoop& SitePlayer::NextLoop() { return *loops_[nextLoop_++ % loops_.size()]; }

void SitePlayer::Start() {
    for (const auto& loop : loops_) std::thread([&loop = *loop] { loop.Run(); }).detach();
}
