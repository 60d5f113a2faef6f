/*
 * Both formatters share one helper that splits signed seconds into days and a clock time; the
 * millisecond one appends its fraction to that text.
 */
#include "board/time_difference.h"

#include "store/cp1251.h"

#include <cstdio>

namespace {

// "[-][D дней ]HH:MM:SS" of a signed number of seconds.
std::string SecondsText(std::int64_t seconds) {
    static const std::string kDays = Cp1251(" дней ");
    std::string text;
    std::uint64_t magnitude = static_cast<std::uint64_t>(seconds);
    if (seconds < 0) {
        text += '-';
        // Negated as unsigned, which is defined even for the lowest std::int64_t, whose positive
        // counterpart would overflow.
        magnitude = 0 - magnitude;
    }
    const std::uint64_t days = magnitude / 86400;
    if (days != 0) text += std::to_string(days) + kDays;
    char hms[16];
    std::snprintf(hms, sizeof hms, "%02d:%02d:%02d", static_cast<int>(magnitude % 86400 / 3600),
                  static_cast<int>(magnitude % 3600 / 60), static_cast<int>(magnitude % 60));
    return text + hms;
}

}  // namespace

std::string FormatTimeDifference(std::int32_t seconds) {
    return SecondsText(seconds);
}

std::string FormatMillisecondDifference(std::int64_t milliseconds, bool withSign) {
    // Taking these values here also saves the sign: -250 / 1000 is 0, which SecondsText would
    // print without a minus.
    if (milliseconds > -1000 && milliseconds < 1000)
        return (withSign && milliseconds >= 0 ? "+" : "") + std::to_string(milliseconds) + Cp1251(" мс");
    // Whole seconds toward zero, so that the milliseconds after the comma keep the sign in front.
    const std::int64_t seconds = milliseconds / 1000;
    // The remainder has the dividend's sign: -61250 leaves -250, turned to 250 for
    // "-00:01:01,250".
    const std::int64_t rest = milliseconds < 0 ? -(milliseconds % 1000) : milliseconds % 1000;
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ",%03d", static_cast<int>(rest));
    return SecondsText(seconds) + fraction;
}
