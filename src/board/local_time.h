#pragma once
// The computer's local time of a moment, as the log, the board columns and the history show it.

#include <ctime>
#include <string>

// The computer's current second. Read from the precise clock the second boundaries are timed
// by: std::time may read a coarse clock that is still on the last second a few ms after the
// boundary, which would set a board a second behind or read its difference a second short.
std::time_t ComputerSecondNow();
std::tm LocalTime(std::time_t t);
// `t` in local time through strftime's `format`.
std::string FormatLocalTime(std::time_t t, const char* format);
