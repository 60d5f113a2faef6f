// The board's reply to ntplist, parsed from arbitrary bytes. The time value must be read the
// way the C library's strtol reads it, and its difference text must say the same number back.

#include "board/board_api.h"
#include "board/time_difference.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "fuzz_support.h"

namespace {

// Reference reading of the value: the text after the first ':' behind "systime" (the whole
// reply when there is none) up to the next '}', through strtoll.
SystimeStatus ReferenceParse(const std::string& reply, std::int64_t& value) {
    const std::size_t key = reply.find("systime");
    if (key == std::string::npos) return SystimeStatus::Missing;
    const std::size_t colon = reply.find(':', key);
    const std::size_t start = colon == std::string::npos ? 0 : colon + 1;
    const std::size_t close = reply.find('}', start);
    const std::string text =
        reply.substr(start, close == std::string::npos ? std::string::npos : close - start);
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str()) return SystimeStatus::NotANumber;
    if (errno == ERANGE || value > std::numeric_limits<std::int32_t>::max() ||
        value < std::numeric_limits<std::int32_t>::min())
        return SystimeStatus::OutOfRange;
    if (value < 0) return SystimeStatus::Negative;
    return SystimeStatus::Ok;
}

// Reads a difference text back into seconds: an optional "-", an optional days count followed
// by " дней " (Windows-1251), then HH:MM:SS within their ranges.
bool ParseDifference(const std::string& text, std::int64_t& seconds) {
    static const std::string kDays = " \xE4\xED\xE5\xE9 ";
    std::size_t pos = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++pos;
    std::int64_t days = 0;
    const std::size_t daysEnd = text.find(kDays, pos);
    if (daysEnd != std::string::npos) {
        if (daysEnd == pos || text[pos] == '0') return false;   // no empty or padded count
        for (; pos < daysEnd; ++pos) {
            if (text[pos] < '0' || text[pos] > '9') return false;
            days = days * 10 + (text[pos] - '0');
        }
        pos += kDays.size();
    }
    if (text.size() - pos != 8 || text[pos + 2] != ':' || text[pos + 5] != ':') return false;
    int fields[3];
    for (int i = 0; i < 3; ++i) {
        const char tens = text[pos + 3 * i];
        const char ones = text[pos + 3 * i + 1];
        if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return false;
        fields[i] = (tens - '0') * 10 + (ones - '0');
    }
    if (fields[0] > 23 || fields[1] > 59 || fields[2] > 59) return false;
    const std::int64_t magnitude = days * 86400 + fields[0] * 3600 + fields[1] * 60 + fields[2];
    // No sign on zero, and a days part only from a whole day on.
    if ((negative && magnitude == 0) || (daysEnd != std::string::npos && days == 0)) return false;
    seconds = negative ? -magnitude : magnitude;
    return true;
}

void CheckDifference(std::int32_t seconds) {
    std::int64_t back = 0;
    FUZZ_CHECK(ParseDifference(FormatTimeDifference(seconds), back));
    FUZZ_CHECK(back == seconds);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    std::int32_t seconds = -1;
    const SystimeStatus status = ParseSystime(reply, seconds);
    std::int64_t expected = 0;
    FUZZ_CHECK(status == ReferenceParse(reply, expected));
    if (status != SystimeStatus::Ok) return 0;
    FUZZ_CHECK(seconds == expected && seconds >= 0);

    // The check takes the computer's time minus the board's as a signed 32-bit count; a fixed
    // clock keeps runs repeatable, and both signs and the extremes get their turn.
    const std::int64_t computer = 1700000000;
    CheckDifference(static_cast<std::int32_t>(static_cast<std::uint32_t>(computer - seconds)));
    CheckDifference(seconds);
    CheckDifference(static_cast<std::int32_t>(-static_cast<std::int64_t>(seconds)));
    CheckDifference(static_cast<std::int32_t>(-static_cast<std::int64_t>(seconds) - 1));
    return 0;
}
