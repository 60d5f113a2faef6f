#pragma once
// The network side of NTP through the platform's sockets (one implementation per platform):
// resolving a server's name, and one request/answer datagram exchange with each of a set of
// servers at once.

#include "board/local_time.h"
#include "reference/ntp_packet.h"

#include <array>
#include <chrono>
#include <string>
#include <vector>

struct NtpAddress {
    bool ipv6 = false;
    std::array<unsigned char, 16> bytes{};  // IPv4 in the first four
    int port = 0;

    // "192.0.2.1:123", "[2001:db8::1]:123".
    std::string Text() const;
    bool operator<(const NtpAddress& other) const;
};

// Every IPv4 and IPv6 address of `host` (a name or a numeric address), each with `port`. Blocks
// as long as the system's resolver takes. Empty, with `error` set, when there is none.
std::vector<NtpAddress> ResolveNtpHost(const std::string& host, int port, std::string& error);

struct NtpExchange {
    NtpAddress address;
    NtpPacket request{};
    // Filled in: whether an answer came, its bytes, and on the computer's clock when the request
    // left and when the answer was taken.
    bool answered = false;
    std::vector<unsigned char> answer;
    Micros sent = 0;
    Micros arrived = 0;
};

// Sends each exchange's request, one datagram, and takes the first answer from its server, until
// every one answered or `timeout` passed. A server that cannot be sent to stays unanswered.
void ExchangeNtpPackets(std::vector<NtpExchange>& exchanges, std::chrono::milliseconds timeout);
