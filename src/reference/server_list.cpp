#include "reference/server_list.h"

#include <algorithm>
#include <cctype>

namespace {

// A port from 1 to 65535, all digits; 0 when it is not one.
int ReadPort(const std::string& text) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return 0;
    const int port = std::stoi(text);
    return port <= 65535 ? port : 0;
}

// A host name or address: letters, digits, '-', '.', and for IPv6 ':' (and '%' of a zone).
bool IsHostText(const std::string& host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == ':' || c == '%';
    });
}

bool ReadServer(const std::string& entry, NtpServerName& server) {
    server.text = entry;
    if (entry.front() == '[') {  // [IPv6] or [IPv6]:port
        const std::size_t close = entry.find(']');
        if (close == std::string::npos) return false;
        server.host = entry.substr(1, close - 1);
        if (close + 1 < entry.size()) {
            if (entry[close + 1] != ':') return false;
            server.port = ReadPort(entry.substr(close + 2));
        }
        return server.port != 0 && server.host.find(':') != std::string::npos && IsHostText(server.host);
    }
    const std::size_t colon = entry.find(':');
    if (colon != std::string::npos && entry.find(':', colon + 1) == std::string::npos) {  // host:port
        server.host = entry.substr(0, colon);
        server.port = ReadPort(entry.substr(colon + 1));
    } else {
        server.host = entry;  // a name, an IPv4 address, or an IPv6 address without a port
    }
    return server.port != 0 && IsHostText(server.host);
}

}  // namespace

NtpServerList ParseNtpServers(const std::string& text) {
    NtpServerList list;
    std::string entry;
    const auto take = [&] {
        if (entry.empty()) return;
        NtpServerName server;
        if (ReadServer(entry, server))
            list.servers.push_back(server);
        else
            list.unusable.push_back(entry);
        entry.clear();
    };
    for (const char c : text) {
        if (c == ' ' || c == ',' || c == '\t' || c == ';')
            take();
        else
            entry += c;
    }
    take();
    return list;
}
