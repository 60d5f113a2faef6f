#pragma once
// The site's NTP servers as the settings name them: host names or addresses, each with an
// optional ":port", separated by spaces or commas; an IPv6 address with a port in brackets.

#include <string>
#include <vector>

inline constexpr int kNtpPort = 123;

struct NtpServerName {
    std::string host;  // a name or a numeric address, without brackets
    int port = kNtpPort;
    std::string text;  // as written in the settings
};

struct NtpServerList {
    std::vector<NtpServerName> servers;
    std::vector<std::string> unusable;  // entries that name no server, as written
};

NtpServerList ParseNtpServers(const std::string& text);
