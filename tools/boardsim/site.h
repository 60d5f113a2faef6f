#pragma once
// The site a simulator plays: where its control server listens and each board's settings, read
// from the site file (see README.md).

#include <string>
#include <vector>

enum class FaultMode {
    None,
    Offline,
    Slow,
    NoSystime,
    BadSystime,
    RtcFails,
    HttpError,
    CloseMidReply,
    HugeReply,
    HugeLogin,
    ManyCookies,
    Silent,
    Trickle,
    InvalidHttp,
};

// The mode's name in the site file and in the simulator's state.
const char* FaultModeName(FaultMode mode);
// Modes whose fault is in HTTP itself: played on a bare socket, they record no requests.
bool IsRawMode(FaultMode mode);

struct Endpoint {
    std::string host;
    int port = 0;  // 0: a free port
};

// "a.b.c.d:port"; throws std::runtime_error when the text is not that.
Endpoint ParseEndpoint(const std::string& text);

struct BoardConfig {
    std::string name;
    Endpoint endpoint;
    std::string login;
    std::string password;
    double offset = 0;
    double drift = 0;  // seconds gained per real second
    bool hasRtc = false;
    long long rtc = 0;
    FaultMode mode = FaultMode::None;
    std::string systimeText = "\"abc\"";  // raw "systime" value of bad_systime
    int httpStatus = 500;                 // status of every command reply in http_error
    double slowSeconds = 1.5;
    // One-way network delay to and from the board, each way drawn from delay ± jitter.
    double delay = 0;
    double jitter = 0;
    // Delay spikes, as a link through busy switches or a VPN has them: each way, with this
    // probability, takes `spikeSeconds` more.
    double spikeShare = 0;
    double spikeSeconds = 0;
    // Seeds the draws of the jitter and the spikes, so that a test sees the same delays each
    // time; none: a random seed.
    bool hasSeed = false;
    unsigned long long seed = 0;
    // The board's own work on a good login (a password hashed on a small processor): its reply
    // leaves this long after the request arrived, before the network's way back.
    double loginSeconds = 0;
    // The board's clock is stepped by `stepSeconds` right after it answered its `stepAfter`-th
    // request (counting every request it received, the login too); 0: never.
    int stepAfter = 0;
    double stepSeconds = 0;
    // `ntplist` answers the board's clock rounded to the nearest second rather than truncated.
    bool rounds = false;
    // A new login ends the board's earlier sessions, as boards that serve one user at a time do.
    bool oneSession = false;
    // The status of the reply to a wrong login or password: boards differ, some answer 200 with
    // an error, others refuse it with 401 or 403.
    int wrongLoginStatus = 200;
    // The NTP server whose time is the board's true time (empty: real time), and that server's
    // offset from real time: the board's offset counts from that server's time.
    std::string reference;
    double referenceOffset = 0;
};

// A simulated NTP server: its time is real time plus an offset, its answers come after a one-way
// delay each way, and it can misbehave as servers in the field do: stay silent, answer with
// another origin or zero time stamps, announce it is unsynchronised (leap indicator 3) or a leap
// second, a high stratum, or send a kiss code.
enum class NtpMode {
    None,         // a healthy server
    Silent,       // reads every request, answers none
    WrongOrigin,  // answers with an origin time stamp other than the request's transmit one
    ZeroTime,     // answers with zero receive and transmit time stamps
    Kiss,         // answers stratum 0 with the kiss code as its reference id
};

struct NtpServerConfig {
    std::string name;
    Endpoint endpoint;
    double offset = 0;  // server time minus real time, seconds
    double delay = 0;   // one-way network delay, each way drawn from delay ± jitter
    double jitter = 0;
    int stratum = 2;
    int leap = 0;       // leap indicator: 0 none, 1 last minute of the day has 61 s, 2 59 s, 3 unsynchronised
    double rootDelay = 0.001;
    double rootDispersion = 0.001;
    NtpMode mode = NtpMode::None;
    std::string kissCode = "RATE";
};

const char* NtpModeName(NtpMode mode);

struct SiteConfig {
    Endpoint control;
    std::vector<BoardConfig> boards;
    std::vector<NtpServerConfig> ntpServers;
};

// Reads a site file; `controlOverride`, when not empty, replaces its control address. Throws
// std::runtime_error (or a JSON error) naming what is wrong.
SiteConfig ReadSite(const std::string& path, const std::string& controlOverride);
