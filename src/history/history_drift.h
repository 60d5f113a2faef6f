#pragma once
// How fast a board's clock drifts, worked out from the readings of its clock that the history
// holds: plain arithmetic over plain values. DriftPerDay (run_record.h) is the figure for a
// board's history; the pieces it is made of are here.

#include "history/run_record.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// One reading of a board's clock: a setting (the computer's time sent to it, a difference of 0
// from then on) or a check that read its time.
struct ClockReading {
    bool setting = false;
    std::int64_t at = 0;          // the computer's time, epoch seconds
    std::int64_t difference = 0;  // the computer's time minus the board's
};

// The reading of a synchronisation when it sent the time.
std::optional<ClockReading> SettingReading(const std::optional<BoardResult>& sync);
// The reading of a check when it read the board's time.
std::optional<ClockReading> CheckReading(const std::optional<BoardResult>& check);

// DriftPerDay over a board's readings, oldest first; in one run the setting comes before the
// check.
std::optional<Drift> DriftOfReadings(const std::vector<ClockReading>& readings);

// The drift fitted by least squares to (time, difference) points with its uncertainty; empty
// when the points span no time.
std::optional<Drift> FittedDrift(const std::vector<std::pair<double, double>>& points);

// A figure worth showing: its uncertainty is at most kDriftUncertaintyLimit or at most a third
// of the figure.
bool IsTelling(const Drift& drift);
