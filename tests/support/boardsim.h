#pragma once
// Test driver of horolan-boardsim: writes a site file, starts the simulator, reads where each
// board listens, reads the simulator's state and stops it when the object goes.

#include "store/node_list.h"
#include "support/simulator_process.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One simulated board. The defaults give a healthy board on a free port of 127.0.0.1.
// Texts are UTF-8, as in the site file.
struct SimBoard {
    std::string name;
    std::string address = "127.0.0.1:0";
    std::string login = "admin";
    std::string password = "demo";
    double offset = 0;             // board clock = real time + offset + drift * elapsed
    double drift = 0;
    std::optional<long long> rtc;  // unset: the RTC starts equal to the board clock
    std::string mode = "none";     // fault mode, see tools/boardsim/README.md
    std::string systimeText;       // raw "systime" value of mode bad_systime
    int httpStatus = 0;            // status of command replies in mode http_error (0: 500)
    double delay = 0;              // one-way network delay, seconds, each way delay ± jitter
    double jitter = 0;
    bool oneSession = false;       // a login ends the board's earlier sessions
    int wrongLoginStatus = 0;      // status of the reply to a wrong login (0: 200)
    std::string reference;         // the NTP server whose time is the board's true time
    double spikeShare = 0;         // each way takes spikeSeconds more with this probability
    double spikeSeconds = 0;
    std::optional<unsigned long long> seed;  // of the jitter's and the spikes' draws
    double loginSeconds = 0;       // the board's own work on a good login
    int stepAfter = 0;             // the clock steps by stepSeconds after this request (0: never)
    double stepSeconds = 0;
    bool rounds = false;           // ntplist rounds the clock to the nearest second

    nlohmann::json ToJson() const;
};

// One simulated NTP server on a free UDP port of 127.0.0.1 unless told.
struct SimNtpServer {
    std::string name;
    double offset = 0;  // server time minus real time, seconds
    std::string mode = "none";  // silent, wrong_origin, zero_time, kiss (see tools/boardsim/README.md)
    int stratum = 2;
    int leap = 0;
    std::string kissCode;
    double delay = 0;
    double jitter = 0;
    std::string address = "127.0.0.1:0";

    nlohmann::json ToJson() const;
};

// Many silent boards (connection accepted, never answered) played by one thread: `count`
// boards named name1 .. nameN on `host`, each on a free port, with login admin, password demo.
struct SimSilentRange {
    std::string name = "silent";
    std::string host = "127.0.0.1";
    int count = 0;
};

// A simulated board by name, fault mode, clock offset and RTC value.
inline SimBoard SimBoardOf(const std::string& name, const std::string& mode = "none", double offset = 0,
                           std::optional<long long> rtc = std::nullopt) {
    SimBoard board;
    board.name = name;
    board.mode = mode;
    board.offset = offset;
    board.rtc = rtc;
    return board;
}

class BoardSim {
public:
    explicit BoardSim(const std::vector<SimBoard>& boards,
                      const std::string& simulator = HOROLAN_BOARDSIM);
    BoardSim(const std::vector<SimBoard>& boards, const SimSilentRange& silent);
    BoardSim(const std::vector<SimBoard>& boards, const std::vector<SimNtpServer>& ntpServers);
    ~BoardSim();
    BoardSim(const BoardSim&) = delete;
    BoardSim& operator=(const BoardSim&) = delete;

    // "ip:port" where the named board listens (or, offline, refuses connections).
    std::string Address(const std::string& name) const;
    const std::string& ControlAddress() const { return control_; }
    // "ip:port" where the named NTP server answers.
    std::string NtpAddress(const std::string& name) const;
    // The arrival times of the requests the named NTP server received, oldest first.
    std::vector<double> NtpRequests(const std::string& name) const;

    // GET /sim/state: {"boards":[{"name","address","mode","clock","rtc","offset","offset_ms",
    // "requests"}]}; offset_ms: board clock minus real time, in whole milliseconds.
    nlohmann::json State() const;
    // The state of one board, and the requests it received, oldest first. Each request has
    // "method", "path", "content_type", "cookie", "body_hex" (the exact body bytes as lower-case
    // hex), "command" and "json" (the decoded command, UTF-8; null when not decodable), and
    // "time", when it arrived (epoch seconds with a fraction).
    nlohmann::json BoardState(const std::string& name) const;
    nlohmann::json Requests(const std::string& name) const;

    // The board as a record of the program: ip = Address(name); name, login and password
    // converted to Windows-1251; the three time fields empty.
    NodeParams Node(const std::string& name) const;

private:
    void Start(const std::string& simulator);

    nlohmann::json site_;
    TempDir dir_;
    std::unique_ptr<SimulatorProcess> process_;
    std::map<std::string, std::string> addresses_;
    std::map<std::string, std::string> ntpAddresses_;
    std::string control_;
};

// Lower-case hex of bytes, as in a request's "body_hex".
std::string HexBytes(const std::string& bytes);
