#pragma once
// Our NTP client: measures the computer's clock against each of the site's servers, politely to
// servers it does not own. One exchange per server address per measurement; never two requests
// to one address less than 2 s apart; a kiss code RATE backs that address off, DENY or RSTR stops
// it being asked for as long as the program runs. Each address's last good result is kept, tied
// to the steady clock, so that a measurement soon after another reuses it with its age, and a
// step of the computer's clock in between changes nothing about it.

#include "board/local_time.h"
#include "reference/ntp_exchange.h"
#include "reference/ntp_packet.h"
#include "reference/server_list.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

using SteadyTime = std::chrono::steady_clock::time_point;

enum class ServerVerdict {
    Answered,     // a good answer to this measurement's request
    Kept,         // not asked: a good result of an earlier measurement, with its age
    Silent,       // no answer within the time-out
    Rejected,     // an answer we do not use (see `rejection`)
    BackingOff,   // asked to slow down (RATE): not asked for a while
    Refused,      // DENY or RSTR: not asked any more
    TooSoon,      // asked less than 2 s ago, and no good result kept
    Unresolved,   // the name gave no address
};

struct ServerResult {
    std::string name;    // the server as the settings name it
    std::string address; // "ip:port", empty when unresolved
    ServerVerdict verdict = ServerVerdict::Silent;
    NtpRejection rejection = NtpRejection::None;
    std::string kissCode;
    int stratum = 0;
    int leap = 0;
    Micros offset = 0;  // the server's clock minus the computer's, now
    Micros delay = 0;
    Micros bound = 0;   // how far the server's time may be from `offset`
    Micros age = 0;     // of a kept result
    bool trueChimer = false;  // set by the selection

    bool Usable() const { return verdict == ServerVerdict::Answered || verdict == ServerVerdict::Kept; }
};

class NtpClient {
public:
    // How long a measurement waits for answers, and for names being resolved.
    static constexpr std::chrono::milliseconds kAnswerTimeout{1000};
    static constexpr std::chrono::milliseconds kResolveWait{1000};
    // The least time between two requests to one address.
    static constexpr std::chrono::seconds kLeastInterval{2};
    // How old a kept result may be to be used instead of asking again.
    static constexpr std::chrono::seconds kKeptFor{60};

    // One result per address of each server (a name that resolves to several addresses counts
    // each), in the order given. `askAgain`: ask every address that may be asked, rather than
    // reuse a young kept result.
    std::vector<ServerResult> Measure(const std::vector<NtpServerName>& servers, bool askAgain = false);

private:
    struct Kept {
        Micros referenceMinusSteady = 0;  // the server's time minus the steady clock, in µs
        Micros bound = 0;                 // at measurement
        SteadyTime at;
        int stratum = 0;
        int leap = 0;
        Micros delay = 0;
    };
    struct AddressState {
        std::optional<SteadyTime> lastAsked;
        std::optional<SteadyTime> backOffUntil;
        std::chrono::seconds backOff{0};
        bool refused = false;
        std::optional<Kept> kept;
    };
    struct Resolution;

    std::vector<std::vector<NtpAddress>> Resolve(const std::vector<NtpServerName>& servers);
    void KeepResult(AddressState& state, const ServerResult& result, SteadyTime steadyNow, Micros computerNow);
    void UseKept(const AddressState& state, ServerResult& result, SteadyTime steadyNow, Micros computerNow) const;

    // A run measures its reference again aside while the window may measure too: one at a time.
    std::mutex measuring_;
    std::map<NtpAddress, AddressState> states_;
    std::map<std::string, std::vector<NtpAddress>> lastResolved_;
    std::mt19937_64 random_{std::random_device{}()};
};

// The client the program's runs and dialog share, so that they share its politeness and results.
NtpClient& ProgramNtpClient();
