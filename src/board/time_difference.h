#pragma once

#include <cstdint>
#include <string>

// Text of a signed number of seconds: "00:00:05", "-1 дней 02:00:00" (Windows-1251).
std::string FormatTimeDifference(std::int32_t seconds);
