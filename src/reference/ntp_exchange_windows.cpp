/*
 * Does the name lookup and the NTP datagram exchange through Winsock. WinsockStarted comes before
 * the other socket calls, which fail without it. ExchangeNtpPackets gives each exchange a
 * connected nonblocking socket, sends the requests in turn and waits for all of them with select
 * until one common deadline. Its socket list runs parallel to the exchanges, and each socket is
 * closed before it returns.
 */
#include "reference/ntp_exchange.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace {

Micros ComputerMicrosNow() { return MicrosOf(std::chrono::system_clock::now()); }

// Winsock is started once for the process and stays up until it ends.
bool WinsockStarted() {
    // A static local is initialised once even when several resolving threads arrive together; a
    // failed start is remembered too and not tried again.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

int SocketAddress(const NtpAddress& address, sockaddr_storage& storage) {
    // Cleared first, so that the fields not set below, such as the IPv6 flow and scope, are zero.
    storage = sockaddr_storage{};
    if (address.ipv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<u_short>(address.port));
        std::memcpy(&in6->sin6_addr, address.bytes.data(), 16);
        return sizeof(sockaddr_in6);
    }
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(static_cast<u_short>(address.port));
    std::memcpy(&in4->sin_addr, address.bytes.data(), 4);
    return sizeof(sockaddr_in);
}

// A nonblocking socket connected to the server, so that only its datagrams are taken.
SOCKET ConnectedSocket(const NtpAddress& address) {
    sockaddr_storage storage;
    const int length = SocketAddress(address, storage);
    const SOCKET s = socket(address.ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return s;
    u_long nonblocking = 1;
    // The mode is set before connect, so no socket leaves here that could block in recv. If either
    // call fails the socket is closed and the caller sees only INVALID_SOCKET.
    if (ioctlsocket(s, FIONBIO, &nonblocking) != 0 ||
        connect(s, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

}  // namespace

std::string NtpAddress::Text() const {
    char text[INET6_ADDRSTRLEN] = {};
    WinsockStarted();
    // Some versions of the Windows headers declare the source pointer without const; the function
    // only reads from it.
    inet_ntop(ipv6 ? AF_INET6 : AF_INET, const_cast<unsigned char*>(bytes.data()), text, sizeof text);
    return ipv6 ? "[" + std::string(text) + "]:" + std::to_string(port) : std::string(text) + ":" + std::to_string(port);
}

bool NtpAddress::operator<(const NtpAddress& other) const {
    // IPv4 sorts before IPv6, then the bytes and the port decide. All three take part, so the same
    // address with another port is another key.
    return std::tie(ipv6, bytes, port) < std::tie(other.ipv6, other.bytes, other.port);
}

std::vector<NtpAddress> ResolveNtpHost(const std::string& host, int port, std::string& error) {
    std::vector<NtpAddress> addresses;
    if (!WinsockStarted()) {
        error = "Winsock";
        return addresses;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // No service name is passed: the port comes from the argument and goes into each address
    // below.
    const int status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (status != 0) {
        error = "error " + std::to_string(status);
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
        // The resolver may name an address twice; the first mention stays and the order of the
        // list is kept.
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
    // Each exchange then keeps answered as false, just as if its server were silent.
    if (!WinsockStarted()) return;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // INVALID_SOCKET marks an exchange that couldn't be sent or is finished, so index i means the
    // same in both vectors.
    std::vector<SOCKET> sockets(exchanges.size(), INVALID_SOCKET);
    std::size_t open = 0;
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
        NtpExchange& exchange = exchanges[i];
        const SOCKET s = ConnectedSocket(exchange.address);
        if (s == INVALID_SOCKET) continue;
        // Stamped just before send, because the round trip is counted from here.
        exchange.sent = ComputerMicrosNow();
        const int size = static_cast<int>(exchange.request.size());
        if (send(s, reinterpret_cast<const char*>(exchange.request.data()), size, 0) != size) {
            closesocket(s);
            continue;
        }
        sockets[i] = s;
        ++open;
    }
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // Built anew on each turn, since select overwrites the set with the sockets that are
        // ready. The loop's condition ensures at least one is in it; Winsock's select rejects an
        // empty set.
        fd_set readable;
        FD_ZERO(&readable);
        for (const SOCKET s : sockets)
            if (s != INVALID_SOCKET) FD_SET(s, &readable);
        // Microseconds must stay below a million: 750,000 left gives 0 s and 750,000, while
        // 1,000,000 gives 1 s and 0.
        timeval wait{static_cast<long>(left.count() / 1000000), static_cast<long>(left.count() % 1000000)};
        // Winsock ignores the first argument. After a time-out the set is empty, so the loop below
        // does nothing and the deadline check ends the wait.
        if (select(0, &readable, nullptr, nullptr, &wait) == SOCKET_ERROR) break;
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            if (sockets[i] == INVALID_SOCKET || !FD_ISSET(sockets[i], &readable)) continue;
            char buffer[512];
            // A datagram longer than the buffer is an error here (WSAEMSGSIZE), not a shortened
            // read, so its server ends up unanswered.
            const int received = recv(sockets[i], buffer, sizeof buffer, 0);
            const Micros arrived = ComputerMicrosNow();
            if (received == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
            NtpExchange& exchange = exchanges[i];
            if (received > 0) {
                exchange.answered = true;
                exchange.arrived = arrived;
                exchange.answer.assign(reinterpret_cast<unsigned char*>(buffer),
                                       reinterpret_cast<unsigned char*>(buffer) + received);
            }
            // Answered, or refused (nothing listens there): done with this server.
            closesocket(sockets[i]);
            // Takes the socket out of the next turn's set and keeps the clean-up below from
            // closing it twice.
            sockets[i] = INVALID_SOCKET;
            --open;
        }
    }
    for (const SOCKET s : sockets)
        if (s != INVALID_SOCKET) closesocket(s);
}
