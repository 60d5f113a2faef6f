#include "site.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <stdexcept>
#include <utility>

using nlohmann::json;

namespace {

const std::pair<FaultMode, const char*> kModeNames[] = {
    {FaultMode::None, "none"},
    {FaultMode::Offline, "offline"},
    {FaultMode::Slow, "slow"},
    {FaultMode::NoSystime, "no_systime"},
    {FaultMode::BadSystime, "bad_systime"},
    {FaultMode::RtcFails, "rtc_fails"},
    {FaultMode::HttpError, "http_error"},
    {FaultMode::CloseMidReply, "close_mid_reply"},
    {FaultMode::HugeReply, "huge_reply"},
    {FaultMode::HugeLogin, "huge_login"},
    {FaultMode::ManyCookies, "many_cookies"},
    {FaultMode::Silent, "silent"},
    {FaultMode::Trickle, "trickle"},
    {FaultMode::InvalidHttp, "invalid_http"},
};

FaultMode ParseFaultMode(const std::string& name) {
    for (const auto& [mode, text] : kModeNames)
        if (name == text) return mode;
    throw std::runtime_error("unknown mode: " + name);
}

BoardConfig ReadBoardConfig(const json& item) {
    BoardConfig config;
    config.name = item.at("name").get<std::string>();
    config.endpoint = ParseEndpoint(item.value("address", std::string("127.0.0.1:0")));
    config.login = item.value("login", std::string());
    config.password = item.value("password", std::string());
    config.offset = item.value("offset", 0.0);
    config.drift = item.value("drift", 0.0);
    if (item.contains("rtc")) {
        config.hasRtc = true;
        config.rtc = item.at("rtc").get<long long>();
    }
    config.mode = ParseFaultMode(item.value("mode", std::string("none")));
    config.systimeText = item.value("systime_text", config.systimeText);
    config.httpStatus = item.value("http_status", config.httpStatus);
    config.slowSeconds = item.value("slow_seconds", config.slowSeconds);
    config.delay = item.value("delay", 0.0);
    config.jitter = item.value("jitter", 0.0);
    if (config.delay < 0 || config.jitter < 0 || config.jitter > config.delay)
        throw std::runtime_error("board " + config.name + ": delay and jitter must satisfy 0 <= jitter <= delay");
    config.spikeShare = item.value("spike_share", 0.0);
    config.spikeSeconds = item.value("spike_seconds", 0.0);
    if (config.spikeShare < 0 || config.spikeShare > 1 || config.spikeSeconds < 0)
        throw std::runtime_error("board " + config.name + ": spike_share 0..1, spike_seconds >= 0");
    if (item.contains("seed")) {
        config.hasSeed = true;
        config.seed = item.at("seed").get<unsigned long long>();
    }
    config.loginSeconds = item.value("login_seconds", 0.0);
    config.stepAfter = item.value("step_after", 0);
    config.stepSeconds = item.value("step_seconds", 0.0);
    if (config.loginSeconds < 0 || config.stepAfter < 0)
        throw std::runtime_error("board " + config.name + ": login_seconds and step_after must not be negative");
    config.rounds = item.value("rounds", false);
    config.oneSession = item.value("one_session", false);
    config.wrongLoginStatus = item.value("wrong_login_status", config.wrongLoginStatus);
    config.reference = item.value("reference", std::string());
    return config;
}

// Many silent boards on one address: name1 .. nameN on free ports, or on consecutive ports from
// the one given.
void AddSilentRange(const json& range, std::vector<BoardConfig>& boards) {
    const Endpoint first = ParseEndpoint(range.value("address", std::string("127.0.0.1:0")));
    const std::string name = range.value("name", std::string("silent"));
    const int count = range.at("count").get<int>();
    for (int i = 0; i < count; ++i) {
        BoardConfig config;
        config.name = name + std::to_string(i + 1);
        config.endpoint = {first.host, first.port == 0 ? 0 : first.port + i};
        config.mode = FaultMode::Silent;
        boards.push_back(std::move(config));
    }
}

const std::pair<NtpMode, const char*> kNtpModeNames[] = {
    {NtpMode::None, "none"},
    {NtpMode::Silent, "silent"},
    {NtpMode::WrongOrigin, "wrong_origin"},
    {NtpMode::ZeroTime, "zero_time"},
    {NtpMode::Kiss, "kiss"},
};

NtpMode ParseNtpMode(const std::string& name) {
    for (const auto& [mode, text] : kNtpModeNames)
        if (name == text) return mode;
    throw std::runtime_error("unknown NTP server mode: " + name);
}

NtpServerConfig ReadNtpServerConfig(const json& item) {
    NtpServerConfig config;
    config.name = item.at("name").get<std::string>();
    config.endpoint = ParseEndpoint(item.value("address", std::string("127.0.0.1:0")));
    config.offset = item.value("offset", 0.0);
    config.delay = item.value("delay", 0.0);
    config.jitter = item.value("jitter", 0.0);
    if (config.delay < 0 || config.jitter < 0 || config.jitter > config.delay)
        throw std::runtime_error("NTP server " + config.name + ": delay and jitter must satisfy 0 <= jitter <= delay");
    config.stratum = item.value("stratum", config.stratum);
    config.leap = item.value("leap", config.leap);
    if (config.stratum < 0 || config.stratum > 255 || config.leap < 0 || config.leap > 3)
        throw std::runtime_error("NTP server " + config.name + ": stratum 0..255, leap 0..3");
    config.rootDelay = item.value("root_delay", config.rootDelay);
    config.rootDispersion = item.value("root_dispersion", config.rootDispersion);
    config.mode = ParseNtpMode(item.value("mode", std::string("none")));
    config.kissCode = item.value("kiss_code", config.kissCode);
    if (config.kissCode.size() != 4) throw std::runtime_error("NTP server " + config.name + ": a kiss code has 4 letters");
    return config;
}

// A board that follows an NTP server counts its offset from that server's time.
void FollowReferences(SiteConfig& config) {
    for (BoardConfig& board : config.boards) {
        if (board.reference.empty()) continue;
        const auto server = std::find_if(config.ntpServers.begin(), config.ntpServers.end(),
                                         [&board](const NtpServerConfig& ntp) { return ntp.name == board.reference; });
        if (server == config.ntpServers.end())
            throw std::runtime_error("board " + board.name + ": no NTP server " + board.reference);
        board.referenceOffset = server->offset;
    }
}

}  // namespace

const char* FaultModeName(FaultMode mode) {
    for (const auto& [known, text] : kModeNames)
        if (known == mode) return text;
    return "none";
}

const char* NtpModeName(NtpMode mode) {
    for (const auto& [known, text] : kNtpModeNames)
        if (known == mode) return text;
    return "none";
}

bool IsRawMode(FaultMode mode) {
    return mode == FaultMode::Silent || mode == FaultMode::Trickle || mode == FaultMode::InvalidHttp;
}

Endpoint ParseEndpoint(const std::string& text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("address without port: " + text);
    Endpoint endpoint{text.substr(0, colon), std::stoi(text.substr(colon + 1))};
    in_addr probe{};
    if (inet_pton(AF_INET, endpoint.host.c_str(), &probe) != 1 || endpoint.port < 0 ||
        endpoint.port > 65535)
        throw std::runtime_error("bad IPv4 address: " + text);
    return endpoint;
}

SiteConfig ReadSite(const std::string& path, const std::string& controlOverride) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    const json site = json::parse(in);
    SiteConfig config;
    config.control = ParseEndpoint(controlOverride.empty()
                                       ? site.value("control", std::string("127.0.0.1:0"))
                                       : controlOverride);
    for (const json& item : site.at("boards")) config.boards.push_back(ReadBoardConfig(item));
    if (site.contains("silent_range")) AddSilentRange(site.at("silent_range"), config.boards);
    if (site.contains("ntp_servers"))
        for (const json& item : site.at("ntp_servers")) config.ntpServers.push_back(ReadNtpServerConfig(item));
    FollowReferences(config);
    std::set<std::string> names;
    for (const BoardConfig& board : config.boards)
        if (!names.insert(board.name).second)
            throw std::runtime_error("duplicate board name: " + board.name);
    return config;
}
