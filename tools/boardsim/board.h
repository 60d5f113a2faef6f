#pragma once
// One simulated board: its clock, RTC and sessions, the requests it received, and its answers to
// the commands of the boards' HTTP API.

#include "site.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <vector>

// Wall-clock time, epoch seconds with a fraction.
double Now();

// A request as the HTTP server read it.
struct Request {
    std::string method;
    std::string path;  // without a query
    std::string contentType;
    std::string cookie;  // the Cookie header
    std::string body;
};

// A board's answer. Its body is `length` bytes long, of which `body` comes first; the rest is
// either spaces made up as they are sent, or never sent: the connection drops.
struct Reply {
    enum class Rest { None, Spaces, Drop };

    int status = 200;
    std::vector<std::string> cookies;  // Set-Cookie values
    std::string body;
    std::size_t length = 0;
    Rest rest = Rest::None;
    double workSeconds = 0;  // the board's own work before the reply leaves
};

// One way's network delay, and whether a spike lengthened it.
struct WayDelay {
    double seconds = 0;
    bool spiked = false;
};

// A request with its decoded command, as the board noted it on arrival.
struct Received {
    Request request;
    double arrived = 0;
    nlohmann::json command;  // discarded when the body is not a JSON command
    std::string name;        // "cmd", or empty
    bool spiked = false;     // a delay spike held it up on its way there or back
};

class Board {
public:
    explicit Board(BoardConfig config);

    const BoardConfig& config() const { return config_; }
    void SetAddress(const std::string& address) { address_ = address; }
    const std::string& address() const { return address_; }

    nlohmann::json State();

    // Decodes and records a request at the moment it arrived; `spiked`: a delay spike held it
    // up on one of its ways.
    Received Receive(Request request, double arrived, bool spiked);
    // The answer to a received request, at the moment it arrived; a command changes the board
    // as it is answered.
    Reply Answer(const Received& received);
    // One way's network delay: the configured delay give or take its jitter, and now and then a
    // spike.
    WayDelay NetworkDelay();

private:
    double ClockAt(double now) const;
    Reply AnswerCommand(const Received& received);
    Reply Login(const nlohmann::json& command);
    bool HasSession(const std::string& cookieHeader);
    Reply SetSysTime(const nlohmann::json& command, double arrived);
    Reply CopyToRtc();
    Reply Ntplist(double arrived);

    const BoardConfig config_;
    std::string address_;
    std::mutex mutex_;
    double clockBase_ = 0;
    double clockRealBase_ = 0;
    double rtcBase_ = 0;
    double rtcRealBase_ = 0;
    std::deque<std::string> sessions_;
    std::vector<Received> requests_;
    int answered_ = 0;
    std::mt19937_64 random_;
};
