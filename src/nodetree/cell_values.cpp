/*
 * Parses the tree's date and difference texts into integers, strictly from left to right. The
 * helpers share one position in the text and move it only past what they matched. Both public
 * functions read their own front part, then leave the closing HH:MM:SS to the same helper, which
 * also insists that the text ends there. The first mismatch makes the whole result empty.
 */
#include "nodetree/cell_values.h"

#include "store/cp1251.h"

#include <string>

namespace {

// Reads exactly `digits` digits at `at`, moving past them.
std::optional<int> Digits(std::string_view text, std::size_t& at, std::size_t digits) {
    if (at + digits > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    at += digits;
    return value;
}

bool Skip(std::string_view text, std::size_t& at, std::string_view expected) {
    // `at` never passes the end, so substr cannot throw; a tail that is too short just compares
    // unequal.
    if (text.substr(at, expected.size()) != expected) return false;
    at += expected.size();
    return true;
}

// "HH:MM:SS" at `at` to the end of the text, in seconds.
std::optional<std::int64_t> ClockSeconds(std::string_view text, std::size_t at) {
    const auto hours = Digits(text, at, 2);
    if (!hours || !Skip(text, at, ":")) return std::nullopt;
    const auto minutes = Digits(text, at, 2);
    if (!minutes || !Skip(text, at, ":")) return std::nullopt;
    const auto seconds = Digits(text, at, 2);
    if (!seconds || at != text.size()) return std::nullopt;
    return *hours * 3600 + *minutes * 60 + *seconds;
}

}  // namespace

std::optional<std::int64_t> TimeCellOrder(std::string_view text) {
    std::size_t at = 0;
    const auto day = Digits(text, at, 2);
    if (!day || !Skip(text, at, "/")) return std::nullopt;
    const auto month = Digits(text, at, 2);
    if (!month || !Skip(text, at, "/")) return std::nullopt;
    const auto year = Digits(text, at, 2);
    if (!year || !Skip(text, at, " ")) return std::nullopt;
    const auto clock = ClockSeconds(text, at);
    if (!clock) return std::nullopt;
    // The year weighs most, then month, day and clock: 31/12/24 23:59:59 gives 24123186399, below
    // 25020100000 for 01/02/25 00:00:00. A day's 86399 last second fits under the factor 100000.
    return ((std::int64_t{*year} * 100 + *month) * 100 + *day) * 100000 + *clock;
}

std::optional<std::int64_t> DifferenceCellSeconds(std::string_view text) {
    static const std::string kDays = Cp1251(" дней ");
    std::size_t at = 0;
    const bool negative = Skip(text, at, "-");
    std::int64_t days = 0;
    const std::size_t daysEnd = text.find(kDays, at);
    if (daysEnd != std::string_view::npos) {
        // A day count needs one to six digits; a bare " дней " is refused.
        if (daysEnd == at || daysEnd - at > 6) return std::nullopt;
        for (std::size_t i = at; i < daysEnd; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            days = days * 10 + (text[i] - '0');
        }
        at = daysEnd + kDays.size();
    }
    const auto clock = ClockSeconds(text, at);
    if (!clock) return std::nullopt;
    // The sign covers days and clock together: "-2 дней 01:00:00" gives -(172800 + 3600) =
    // -176400.
    const std::int64_t seconds = days * 86400 + *clock;
    return negative ? -seconds : seconds;
}
