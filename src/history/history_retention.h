#pragma once
// Which old runs the history drops whenever a run is recorded. The most recently recorded
// kHistoryKeptRuns runs are never dropped: more than a year of a daily synchronisation and a
// daily check. Older runs go from the oldest end once they started more than
// kHistoryRetentionDays before the present, which is the earliest start among the last
// kRetentionClockRuns recorded runs, so that a run under a clock set far ahead moves nothing on
// its own. A run started no later than the runs recorded after it: its start as the rule reads
// it is its own, or the middle one of the starts of the kRetentionFollowingRuns runs recorded
// next when that is earlier. So a run under a clock set ahead holds back neither itself nor
// the runs after it, and one under a clock set behind goes alone, once every run before it has
// gone.

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::size_t kHistoryKeptRuns = 1000;
inline constexpr int kHistoryRetentionDays = 400;
inline constexpr std::size_t kRetentionClockRuns = 8;
inline constexpr std::size_t kRetentionFollowingRuns = 5;

// How many of the oldest runs go, given the runs' starts (epoch seconds) in the order in which
// they were recorded.
std::size_t RunsPastRetention(const std::vector<std::int64_t>& starts);
