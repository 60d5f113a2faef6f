#pragma once
// The values behind the tree's time and difference texts, so that a column sorts by value:
// "-00:00:45" after "-02:00:00", "01/02/25 ..." after "31/12/24 ...".

#include <cstdint>
#include <optional>
#include <string_view>

// A check time or board time, "dd/mm/yy HH:MM:SS", as a number that orders like the moment;
// nothing for any other text.
std::optional<std::int64_t> TimeCellOrder(std::string_view text);
// A difference, "[-][N дней ]HH:MM:SS" (Windows-1251), in seconds; nothing for any other text.
std::optional<std::int64_t> DifferenceCellSeconds(std::string_view text);
