#pragma once
// The packets of an NTP exchange in client mode (RFC 5905): the request we send and the checks of
// the server's answer, and the offset and delay the four time stamps give.

#include "board/local_time.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kNtpPacketBytes = 48;
using NtpPacket = std::array<unsigned char, kNtpPacketBytes>;

// A request of version 4, client mode, carrying `transmit` as its transmit time stamp: a random
// value rather than our clock, which the answer must carry back as its origin, so that an
// answer to someone else's request, or a forged one, is told apart, and our clock is not shown.
NtpPacket NtpRequest(std::uint64_t transmit);

// Why an answer is not used.
enum class NtpRejection {
    None,
    Malformed,       // too short, not version 3 or 4, not server mode
    WrongOrigin,     // does not carry our transmit time stamp as its origin
    Kiss,            // stratum 0: a kiss code in the reference id
    Unsynchronised,  // leap indicator 3
    BadStratum,      // stratum 16 and above
    ZeroTime,        // zero receive or transmit time stamp
};

// What a server's answer says, its time stamps as moments of our clock's kind.
struct NtpAnswer {
    NtpRejection rejection = NtpRejection::None;
    int leap = 0;
    int stratum = 0;
    std::string kissCode;     // with a kiss: four letters ("RATE", "DENY", "RSTR" ...)
    Micros rootDelay = 0;
    Micros rootDispersion = 0;
    Micros received = 0;      // T2: when the server received the request
    Micros transmitted = 0;   // T3: when it sent the answer
};

// Checks an answer to a request that carried `transmit`; its time stamps are read in the NTP era
// nearest to `near` (our clock when the request left), so that they stay right past 2036.
NtpAnswer ReadNtpAnswer(const unsigned char* bytes, std::size_t size, std::uint64_t transmit, Micros near);

// One exchange's result: the server's clock minus ours, and the round trip less the time the
// server held the request.
struct NtpSample {
    Micros offset = 0;
    Micros delay = 0;
};
// From the request's departure `sent` (T1) and the answer's arrival `arrived` (T4) on our clock.
NtpSample SampleOf(const NtpAnswer& answer, Micros sent, Micros arrived);

// Our clock's precision as added to every bound: a microsecond of reading, rounded up.
inline constexpr Micros kOwnPrecision = 1;
// NTP's assumed worst frequency error of a clock: 15 ppm, by which a kept result's bound grows.
inline constexpr Micros kDriftPartsPerMillion = 15;

// How far the server's clock may be from the sample's offset: half the round trip, the server's
// root dispersion and half its root delay, our clock's precision, and 15 ppm of the result's age.
Micros SampleBound(const NtpSample& sample, const NtpAnswer& answer, Micros age);
