#include "board/time_difference.h"

#include "store/cp1251.h"

#include <cstdio>

std::string FormatTimeDifference(std::int32_t seconds) {
    static const std::string kDays = Cp1251(" дней ");
    std::string text;
    // Widened first: the magnitude of INT32_MIN does not fit in 32 bits.
    std::int64_t magnitude = seconds;
    if (magnitude < 0) {
        text += '-';
        magnitude = -magnitude;
    }
    const std::int64_t days = magnitude / 86400;
    if (days != 0) text += std::to_string(days) + kDays;
    char hms[16];
    std::snprintf(hms, sizeof hms, "%02d:%02d:%02d", static_cast<int>(magnitude % 86400 / 3600),
                  static_cast<int>(magnitude % 3600 / 60), static_cast<int>(magnitude % 60));
    return text + hms;
}
