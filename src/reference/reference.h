#pragma once
// The reference the boards are set to and measured against: the time the site's NTP servers
// agree on, as an offset from the computer's clock anchored to the steady clock, or the
// computer's clock itself when no servers are configured.

#include "board/local_time.h"
#include "reference/ntp_client.h"
#include "reference/server_list.h"

#include <chrono>
#include <string>
#include <vector>

// Beyond it the computer's clock is too far from the reference to trust either without a person
// deciding (NTP's panic threshold).
inline constexpr Micros kPanicThreshold = 1000 * kMicrosPerSecond;

enum class ReferenceState {
    ComputerClock,  // no servers configured: the computer's clock is the reference
    Established,    // the servers agreed
    Missing,        // servers configured, but no trustworthy reference came out
    TooFar,         // the servers agreed on a time beyond the panic threshold
    LeapSecond,     // a leap second is at hand: boards are not set in the minute around it
};

struct Reference {
    ReferenceState state = ReferenceState::ComputerClock;
    Micros offset = 0;  // the reference minus the computer's clock
    Micros bound = 0;
    int agreeing = 0;    // servers whose results make the reference
    int addresses = 0;   // server addresses measured
    int leap = 0;        // 1 or 2 when the true-chimers announce a leap second at the end of the day
    std::vector<ServerResult> servers;
    // The anchor: the computer's clock and the steady clock read together at the measurement.
    Micros computerAt = 0;
    std::chrono::steady_clock::time_point steadyAt;

    // Whether boards may be set to it unattended.
    bool Trusted() const { return state == ReferenceState::ComputerClock || state == ReferenceState::Established; }
    // The reference now, from the steady clock: a step of the computer's clock changes nothing.
    Micros Now(std::chrono::steady_clock::time_point steadyNow) const;
};

// Measures the reference against `servers` (none: the computer's clock). `askAgain` as for
// NtpClient::Measure.
Reference MeasureReference(NtpClient& client, const NtpServerList& servers, bool askAgain = false);

// The run's line about its reference, Windows-1251, without its line end: "Эталон: 3 из 3
// серверов; часы компьютера отстают на 2000 мс ± 3 мс", or why there is none.
std::string ReferenceLine(const Reference& reference);
// Why boards are not set to it (Windows-1251): the reason in a few words, for the log and the
// question the window asks.
std::string ReferenceProblem(const Reference& reference);
// The lines about single servers worth a note in the log (refused, backing off, a leap second
// announced), Windows-1251, each with its line end.
std::string ServerNoteLines(const Reference& reference);
// The verdict of one server's result in words (Windows-1251), as the log and the dialog show it;
// `selected`: the servers agreed, and the text says whether this one was counted.
std::string ServerVerdictText(const ServerResult& result, bool selected);
// "+2000 мс ± 3 мс" (Windows-1251).
std::string OffsetText(Micros offset, Micros bound);
