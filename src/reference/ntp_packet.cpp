/*
 * Builds NTP client requests, reads the answers and turns their time stamps into an offset, a
 * delay and an error bound. ReadNtpAnswer checks an answer against the number NtpRequest put in
 * and converts its times only if it passes, so SampleOf and SampleBound are meant for answers
 * whose rejection is None. Everything works in whole microseconds, with no floating point.
 */
#include "reference/ntp_packet.h"

#include <algorithm>

namespace {

// Seconds from 1900, where NTP's eras start, to 1970.
constexpr std::int64_t kNtpToUnixSeconds = 2208988800LL;
// An NTP stamp has 32 bits of seconds, so it starts again from 0 about every 136 years.
constexpr std::int64_t kEraSeconds = std::int64_t{1} << 32;

std::uint32_t ReadUint32(const unsigned char* at) {
    // Most significant byte first; the casts come before the shifts because a byte of 0x80 or more
    // shifted by 24 would overflow an int.
    return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
           static_cast<std::uint32_t>(at[2]) << 8 | static_cast<std::uint32_t>(at[3]);
}

std::uint64_t ReadUint64(const unsigned char* at) {
    return static_cast<std::uint64_t>(ReadUint32(at)) << 32 | ReadUint32(at + 4);
}

// 16.16 fixed point seconds.
Micros ShortFormatMicros(std::uint32_t value) {
    // Adding half a unit rounds to the nearest: 0x00018000 is 1.5 s and gives 1,500,000.
    return static_cast<Micros>((static_cast<std::uint64_t>(value) * kMicrosPerSecond + 0x8000) >> 16);
}

// An NTP time stamp as a moment of our clock, in the era that puts it nearest to `near`.
Micros TimestampMicros(std::uint64_t stamp, Micros near) {
    const std::int64_t seconds = static_cast<std::int64_t>(stamp >> 32);
    // May round up to a full 1,000,000, which the sum at the end simply carries into the seconds.
    const Micros fraction = static_cast<Micros>(((stamp & 0xFFFFFFFFu) * kMicrosPerSecond + 0x80000000u) >> 32);
    const std::int64_t nearNtp = near / kMicrosPerSecond + kNtpToUnixSeconds;
    std::int64_t era = nearNtp / kEraSeconds;
    std::int64_t full = era * kEraSeconds + seconds;
    // With near 10 s into era 1, a stamp of 4,294,967,294 s lands almost a whole era ahead; taking
    // one era off puts it 12 s before near.
    if (full - nearNtp > kEraSeconds / 2) full -= kEraSeconds;
    if (nearNtp - full > kEraSeconds / 2) full += kEraSeconds;
    return (full - kNtpToUnixSeconds) * kMicrosPerSecond + fraction;
}

}  // namespace

NtpPacket NtpRequest(std::uint64_t transmit) {
    NtpPacket packet{};
    packet[0] = 4 << 3 | 3;  // no leap warning, version 4, client mode
    // Written in the byte order ReadUint64 reads, so the echoed number compares equal.
    for (int i = 0; i < 8; ++i) packet[40 + i] = static_cast<unsigned char>(transmit >> (56 - 8 * i));
    return packet;
}

NtpAnswer ReadNtpAnswer(const unsigned char* bytes, std::size_t size, std::uint64_t transmit, Micros near) {
    NtpAnswer answer;
    if (size < kNtpPacketBytes) {
        answer.rejection = NtpRejection::Malformed;
        return answer;
    }
    // For a first byte of 0x24 this gives version 4, mode 4 (server) and leap 0.
    const int version = bytes[0] >> 3 & 0x07;
    const int mode = bytes[0] & 0x07;
    answer.leap = bytes[0] >> 6;
    answer.stratum = bytes[1];
    answer.rootDelay = ShortFormatMicros(ReadUint32(bytes + 4));
    answer.rootDispersion = ShortFormatMicros(ReadUint32(bytes + 8));
    const std::uint64_t origin = ReadUint64(bytes + 24);
    const std::uint64_t received = ReadUint64(bytes + 32);
    const std::uint64_t transmitted = ReadUint64(bytes + 40);
    // The origin first: whatever else an answer to another request says is not for us.
    if (version < 3 || version > 4 || mode != 4)
        answer.rejection = NtpRejection::Malformed;
    else if (origin != transmit)
        answer.rejection = NtpRejection::WrongOrigin;
    else if (answer.stratum == 0) {
        answer.rejection = NtpRejection::Kiss;
        // With stratum 0 the reference field holds four characters of text; unprintable ones
        // become '?', so the code is fit to show.
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = bytes[12 + i];
            answer.kissCode += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
        }
    } else if (answer.leap == 3)
        answer.rejection = NtpRejection::Unsynchronised;
    else if (answer.stratum >= 16)
        answer.rejection = NtpRejection::BadStratum;
    else if (received == 0 || transmitted == 0)
        answer.rejection = NtpRejection::ZeroTime;
    else {
        answer.received = TimestampMicros(received, near);
        answer.transmitted = TimestampMicros(transmitted, near);
    }
    return answer;
}

NtpSample SampleOf(const NtpAnswer& answer, Micros sent, Micros arrived) {
    NtpSample sample;
    // Sent at 0, received at 1,040, transmitted at 1,050 and arrived at 100 give (1,040 + 950) / 2
    // = 995, with a delay of 100 - 10 = 90. The delays of the two directions cancel out only if
    // they are equal.
    sample.offset = ((answer.received - sent) + (answer.transmitted - arrived)) / 2;
    // A server that says it held the request longer than the round trip leaves no delay.
    sample.delay = std::max<Micros>(0, (arrived - sent) - (answer.transmitted - answer.received));
    return sample;
}

Micros SampleBound(const NtpSample& sample, const NtpAnswer& answer, Micros age) {
    // Half the delay covers the worst case of a one-way path. Delay 90, dispersion 200 and root
    // delay 61 give 45 + 200 + 31 = 276, plus kOwnPrecision and the drift over the age; a negative
    // age counts as 0.
    return (sample.delay + 1) / 2 + answer.rootDispersion + (answer.rootDelay + 1) / 2 + kOwnPrecision +
           std::max<Micros>(0, age) * kDriftPartsPerMillion / kMicrosPerSecond;
}
