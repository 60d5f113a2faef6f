/*
 * Counts the runs to drop from the oldest end, stopping at the first one whose effective start
 * reaches the cut-off.
 */
#include "history/history_retention.h"

#include <algorithm>
#include <array>

static_assert(kRetentionFollowingRuns <= kHistoryKeptRuns, "every old run is followed by the kept ones");

std::size_t RunsPastRetention(const std::vector<std::int64_t>& starts) {
    if (starts.size() <= kHistoryKeptRuns) return 0;
    const std::int64_t present = *std::min_element(starts.end() - kRetentionClockRuns, starts.end());
    const std::int64_t cutOff = present - std::int64_t{kHistoryRetentionDays} * 86400;
    std::size_t dropped = 0;
    // The bound also keeps the copy below in range: with 1001 runs only index 0 is tested, reading
    // indices 1 to 5.
    for (; dropped < starts.size() - kHistoryKeptRuns; ++dropped) {
        std::array<std::int64_t, kRetentionFollowingRuns> following;
        std::copy_n(starts.begin() + static_cast<std::ptrdiff_t>(dropped + 1), following.size(), following.begin());
        // Index 2 of five: following starts 10, 900, 11, 12, 13 give 12.
        const auto middle = following.begin() + kRetentionFollowingRuns / 2;
        std::nth_element(following.begin(), middle, following.end());
        if (std::min(starts[dropped], *middle) >= cutOff) break;
    }
    return dropped;
}
