/*
 * Resolves server names and exchanges NTP datagrams over POSIX sockets. ResolveNtpHost turns
 * getaddrinfo's list into distinct NtpAddress values, whose operator< serves both to find
 * duplicates and to order them as map keys. ExchangeNtpPackets opens one connected UDP socket per
 * exchange, sends the requests in turn and then collects the answers in a single poll loop under
 * one deadline. The sockets live only within that call.
 */
#include "reference/ntp_exchange.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

namespace {

Micros ComputerMicrosNow() { return MicrosOf(std::chrono::system_clock::now()); }

// The address bytes are in network order already and are copied as they stand; only the port is
// converted. The length returned is that of the family's own structure, which connect expects, not
// of the whole storage.
socklen_t SocketAddress(const NtpAddress& address, sockaddr_storage& storage) {
    storage = sockaddr_storage{};
    if (address.ipv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<std::uint16_t>(address.port));
        std::memcpy(&in6->sin6_addr, address.bytes.data(), 16);
        return sizeof(sockaddr_in6);
    }
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(static_cast<std::uint16_t>(address.port));
    std::memcpy(&in4->sin_addr, address.bytes.data(), 4);
    return sizeof(sockaddr_in);
}

// A socket connected to the server, so that only its datagrams are taken.
int ConnectedSocket(const NtpAddress& address) {
    sockaddr_storage storage;
    const socklen_t length = SocketAddress(address, storage);
    // Nonblocking, because poll may report a datagram that recv then doesn't deliver, and a
    // blocking recv would hold up the other servers past the deadline.
    const int fd = socket(address.ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // On a datagram socket this sends nothing; it fixes the peer and lets a "port unreachable"
    // reply show up as an error of recv.
    if (connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string NtpAddress::Text() const {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text);
    // The brackets keep the port apart from the colons of an IPv6 address.
    return ipv6 ? "[" + std::string(text) + "]:" + std::to_string(port) : std::string(text) + ":" + std::to_string(port);
}

bool NtpAddress::operator<(const NtpAddress& other) const {
    return std::tie(ipv6, bytes, port) < std::tie(other.ipv6, other.bytes, other.port);
}

std::vector<NtpAddress> ResolveNtpHost(const std::string& host, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would list each address once for every type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    std::vector<NtpAddress> addresses;
    if (status != 0) {
        error = gai_strerror(status);
        return addresses;
    }
    for (const addrinfo* item = found; item; item = item->ai_next) {
        NtpAddress address;
        address.port = port;
        if (item->ai_family == AF_INET) {
            std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in*>(item->ai_addr)->sin_addr, 4);
        } else if (item->ai_family == AF_INET6) {
            address.ipv6 = true;
            std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(item->ai_addr)->sin6_addr, 16);
        } else {
            continue;
        }
        // Neither less than the other means equal, as NtpAddress has no operator== here.
        if (std::find_if(addresses.begin(), addresses.end(), [&](const NtpAddress& known) {
                return !(known < address) && !(address < known);
            }) == addresses.end())
            addresses.push_back(address);
    }
    freeaddrinfo(found);
    if (addresses.empty()) error = "no address";
    return addresses;
}

void ExchangeNtpPackets(std::vector<NtpExchange>& exchanges, std::chrono::milliseconds timeout) {
    // Taken before the sockets are opened, so the time spent sending counts towards the timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<pollfd> waiting;
    std::vector<std::size_t> owners;
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
        NtpExchange& exchange = exchanges[i];
        const int fd = ConnectedSocket(exchange.address);
        if (fd < 0) continue;
        exchange.sent = ComputerMicrosNow();
        if (send(fd, exchange.request.data(), exchange.request.size(), 0) != static_cast<ssize_t>(exchange.request.size())) {
            close(fd);
            continue;
        }
        waiting.push_back({fd, POLLIN, 0});
        // Failed sockets leave gaps: if the second of three exchanges can't be sent, waiting holds
        // two entries and owners reads 0, 2.
        owners.push_back(i);
    }
    std::size_t open = waiting.size();
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // The rest was rounded down to whole milliseconds, so one is added to keep poll from
        // waking early: 12.7 ms left waits 13. An interrupted poll is no failure; a socket with
        // nothing to read is passed over below by EAGAIN.
        if (poll(waiting.data(), waiting.size(), static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) break;
        for (std::size_t k = 0; k < waiting.size(); ++k) {
            pollfd& item = waiting[k];
            if (item.fd < 0 || item.revents == 0) continue;
            unsigned char buffer[512];
            const ssize_t received = recv(item.fd, buffer, sizeof buffer, 0);
            // Read straight after recv, before any other work, since a delay here would count as
            // time on the network.
            const Micros arrived = ComputerMicrosNow();
            if (received < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            NtpExchange& exchange = exchanges[owners[k]];
            if (received > 0) {
                exchange.answered = true;
                exchange.arrived = arrived;
                exchange.answer.assign(buffer, buffer + received);
            }
            // Answered, or refused (nothing listens there): done with this server.
            close(item.fd);
            // poll skips negative descriptors, so the entry can stay and the indices keep matching
            // owners.
            item.fd = -1;
            --open;
        }
    }
    // What is still open here belongs to servers that stayed silent until the deadline, or to a
    // failed poll.
    for (const pollfd& item : waiting)
        if (item.fd >= 0) close(item.fd);
}
