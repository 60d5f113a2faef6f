#pragma once
// The computer's local time of a moment, as the log, the board columns and the history show it.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

// Microseconds since 1970-01-01 00:00 UTC on the computer's clock; a span of them.
using Micros = std::int64_t;
inline constexpr Micros kMicrosPerSecond = 1000000;
inline constexpr Micros kMicrosPerMillisecond = 1000;

// A span in whole `unit`s (kMicrosPerMillisecond, kMicrosPerSecond), to the nearest, a half
// away from zero: -1.5 ms is -2 ms, as 1.5 ms is 2 ms.
constexpr Micros RoundedToWhole(Micros span, Micros unit) {
    return (span >= 0 ? span + unit / 2 : span - unit / 2) / unit;
}

Micros MicrosOf(std::chrono::system_clock::time_point time);
// The second a moment in microseconds falls in.
std::time_t SecondOfMicros(Micros time);

// The computer's current second. Read from the precise clock the second boundaries are timed
// by: std::time may read a coarse clock that is still on the last second a few ms after the
// boundary, which would set a board a second behind or read its difference a second short.
std::time_t ComputerSecondNow();
// The second a moment of the computer's clock falls in.
std::time_t SecondOf(std::chrono::system_clock::time_point time);
std::tm LocalTime(std::time_t t);
// `t` in local time through strftime's `format`.
std::string FormatLocalTime(std::time_t t, const char* format);
