#pragma once
// The computer's local time of a moment, as the log, the board columns and the history show it.

#include <ctime>
#include <string>

std::tm LocalTime(std::time_t t);
// `t` in local time through strftime's `format`.
std::string FormatLocalTime(std::time_t t, const char* format);
