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
// from then on, or as measured from the request's round trip) or a check that read its time.
struct ClockReading {
    bool setting = false;
    std::int64_t at = 0;      // the computer's time, epoch seconds
    double difference = 0;    // the computer's time minus the board's, seconds
    double uncertainty = 1;   // the most the difference can be off: a whole second unless measured
    bool Precise() const { return uncertainty < 1; }
};

// A point a drift is fitted to: the time, the difference and how far it can be off, seconds.
struct DriftPoint {
    double time = 0;
    double difference = 0;
    double uncertainty = 1;
};

// The reading of a synchronisation when it sent the time.
std::optional<ClockReading> SettingReading(const std::optional<BoardResult>& sync);
// The reading of a check when it read the board's time.
std::optional<ClockReading> CheckReading(const std::optional<BoardResult>& check);

// DriftPerDay over a board's readings, oldest first; in one run the setting comes before the
// check.
std::optional<Drift> DriftOfReadings(const std::vector<ClockReading>& readings);

// The drift fitted by least squares to the points, with the most it moves when each point is off
// by its uncertainty and each time by up to `timeUncertainty` seconds; empty when the points
// span no time.
std::optional<Drift> FittedDrift(const std::vector<DriftPoint>& points, double timeUncertainty = 0);

// A figure worth showing: its uncertainty is at most kDriftUncertaintyLimit or at most a third
// of the figure.
bool IsTelling(const Drift& drift);
