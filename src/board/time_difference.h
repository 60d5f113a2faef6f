#pragma once

#include <cstdint>
#include <string>

// Text of a signed number of seconds: "00:00:05", "-1 дней 02:00:00" (Windows-1251).
std::string FormatTimeDifference(std::int32_t seconds);

// Text of a difference known to the millisecond (Windows-1251): below a second in milliseconds,
// "12 мс", with "+" before a positive one or zero when `withSign`; from a second up as
// FormatTimeDifference with the milliseconds after a comma, "-00:00:03,777",
// "1 дней 02:00:00,000", since nobody reads hours in milliseconds.
std::string FormatMillisecondDifference(std::int64_t milliseconds, bool withSign);
