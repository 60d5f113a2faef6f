#include "ntp_server.h"

#include "board.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

using nlohmann::json;

namespace {

constexpr std::size_t kPacketBytes = 48;
constexpr std::size_t kMaxRecordedRequests = 10000;
// Seconds from 1900, where NTP time stamps start, to 1970.
constexpr double kNtpEpochOffset = 2208988800.0;

void PutUint32(unsigned char* at, std::uint32_t value) {
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

// An NTP time stamp (seconds since 1900 in 32.32 fixed point) of epoch seconds.
void PutTimestamp(unsigned char* at, double epochSeconds) {
    const double ntp = epochSeconds + kNtpEpochOffset;
    const double whole = std::floor(ntp);
    PutUint32(at, static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole)));
    PutUint32(at + 4, static_cast<std::uint32_t>(std::ldexp(ntp - whole, 32)));
}

// NTP's short format: 16.16 fixed point seconds.
std::uint32_t ShortFormat(double seconds) {
    return static_cast<std::uint32_t>(std::lround(std::ldexp(seconds, 16)));
}

void SleepUntil(double epochSeconds) {
    const double left = epochSeconds - Now();
    if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

}  // namespace

NtpServer::NtpServer(NtpServerConfig config) : config_(std::move(config)) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    // The kernel stamps each datagram as it arrives, so that a late wake of this thread is not
    // taken for network delay.
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(config_.endpoint.port));
    inet_pton(AF_INET, config_.endpoint.host.c_str(), &addr.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd_);
        throw std::runtime_error("cannot bind NTP server " + config_.endpoint.host + ":" +
                                 std::to_string(config_.endpoint.port));
    }
    socklen_t length = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    address_ = config_.endpoint.host + ":" + std::to_string(ntohs(addr.sin_port));
}

NtpServer::~NtpServer() { close(fd_); }

void NtpServer::Start() {
    std::thread([this] { Serve(); }).detach();
}

json NtpServer::State() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {{"name", config_.name},
            {"address", address_},
            {"mode", NtpModeName(config_.mode)},
            {"offset", config_.offset},
            {"requests", arrivals_}};
}

double NtpServer::NetworkDelay() {
    if (config_.jitter == 0) return config_.delay;
    std::uniform_real_distribution<double> spread(-config_.jitter, config_.jitter);
    return config_.delay + spread(random_);
}

// One request at a time: a client asks each server once per measurement. The request reached
// the server `delay` after it arrived here, and the answer leaves `delay` before it is sent here,
// so that a late wake of this thread shows as time the server held it, which NTP takes out.
void NtpServer::Serve() {
    for (;;) {
        unsigned char packet[kPacketBytes + 16];
        sockaddr_in peer{};
        iovec part{packet, sizeof packet};
        alignas(cmsghdr) char control[64];
        msghdr message{};
        message.msg_name = &peer;
        message.msg_namelen = sizeof peer;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t received = recvmsg(fd_, &message, 0);
        double arrived = Now();
        for (cmsghdr* item = CMSG_FIRSTHDR(&message); item; item = CMSG_NXTHDR(&message, item)) {
            if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_TIMESTAMPNS) {
                timespec stamp{};
                std::memcpy(&stamp, CMSG_DATA(item), sizeof stamp);
                arrived = static_cast<double>(stamp.tv_sec) + static_cast<double>(stamp.tv_nsec) * 1e-9;
            }
        }
        if (received < static_cast<ssize_t>(kPacketBytes) || (packet[0] & 0x07) != 3) continue;  // not a client
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (arrivals_.size() < kMaxRecordedRequests) arrivals_.push_back(arrived);
        }
        if (config_.mode == NtpMode::Silent) continue;
        const double reachedServer = arrived + NetworkDelay();
        const double wayBack = NetworkDelay();
        SleepUntil(reachedServer + wayBack);
        const double leftServer = std::max(Now() - wayBack, reachedServer);

        unsigned char answer[kPacketBytes] = {};
        const bool kiss = config_.mode == NtpMode::Kiss;
        const int leap = kiss ? 3 : config_.leap;
        answer[0] = static_cast<unsigned char>(leap << 6 | 4 << 3 | 4);  // version 4, server mode
        answer[1] = static_cast<unsigned char>(kiss ? 0 : config_.stratum);
        answer[2] = packet[2];                     // the client's poll
        answer[3] = static_cast<unsigned char>(-20);  // precision: about a microsecond
        PutUint32(answer + 4, ShortFormat(config_.rootDelay));
        PutUint32(answer + 8, ShortFormat(config_.rootDispersion));
        if (kiss)
            std::memcpy(answer + 12, config_.kissCode.data(), 4);
        else
            std::memcpy(answer + 12, "SIM\0", 4);
        std::memcpy(answer + 24, packet + 40, 8);  // origin: the request's transmit time stamp
        if (config_.mode == NtpMode::WrongOrigin) answer[31] ^= 0x5A;
        if (config_.mode != NtpMode::ZeroTime && !kiss) {
            PutTimestamp(answer + 16, std::floor(reachedServer + config_.offset - 16));  // last set
            PutTimestamp(answer + 32, reachedServer + config_.offset);
            PutTimestamp(answer + 40, leftServer + config_.offset);
        }
        sendto(fd_, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&peer), message.msg_namelen);
    }
}
