#include "history/history_drift.h"

#include <cmath>

namespace {

double Seconds(std::int64_t micros) {
    return static_cast<double>(micros) / 1e6;
}

}  // namespace

std::optional<ClockReading> SettingReading(const std::optional<BoardResult>& sync) {
    const bool sent = sync && (sync->outcome == BoardOutcome::RtcWritten || sync->outcome == BoardOutcome::RtcNotWritten) &&
                      sync->computerTime != 0;
    if (!sent) return std::nullopt;
    if (sync->precise)
        return ClockReading{true, sync->computerTime, Seconds(sync->precise->micros), Seconds(sync->precise->uncertaintyMicros)};
    return ClockReading{true, sync->computerTime, 0, 1};
}

std::optional<ClockReading> CheckReading(const std::optional<BoardResult>& check) {
    if (!check) return std::nullopt;
    if (check->outcome == BoardOutcome::Measured && check->precise)
        return ClockReading{false, check->computerTime, Seconds(check->precise->micros),
                            Seconds(check->precise->uncertaintyMicros)};
    if (check->outcome != BoardOutcome::Checked) return std::nullopt;
    return ClockReading{false, check->computerTime, static_cast<double>(check->computerTime - check->boardTime), 1};
}

// A board that runs fast falls below the computer (the difference is the computer's time minus
// the board's), so the figure is the slope with its sign turned. Its uncertainty is how far the
// slope moves at most when each difference is off by up to its own uncertainty (for two
// whole-second points, 2 s over their span).
std::optional<Drift> FittedDrift(const std::vector<DriftPoint>& points, double timeUncertainty) {
    if (points.size() < 2) return std::nullopt;
    const double origin = points.front().time;
    double sumT = 0, sumD = 0;
    for (const DriftPoint& p : points) {
        sumT += p.time - origin;
        sumD += p.difference;
    }
    const double n = static_cast<double>(points.size());
    const double meanT = sumT / n, meanD = sumD / n;
    double covariance = 0, variance = 0, spread = 0, timeSpread = 0;
    for (const DriftPoint& p : points) {
        const double dt = p.time - origin - meanT;
        covariance += dt * (p.difference - meanD);
        variance += dt * dt;
        spread += std::fabs(dt) * p.uncertainty;
        timeSpread += std::fabs(dt) * timeUncertainty;
    }
    if (variance <= 0) return std::nullopt;
    const double slope = covariance / variance;
    Drift drift;
    drift.perDay = -slope * 86400.0;
    // A time off by τ moves its point along the slope by slope × τ.
    drift.uncertainty = (spread + std::fabs(slope) * timeSpread) / variance * 86400.0;
    return drift;
}

bool IsTelling(const Drift& drift) {
    return drift.uncertainty <= kDriftUncertaintyLimit || drift.uncertainty * 3 <= std::fabs(drift.perDay);
}

std::optional<Drift> DriftOfReadings(const std::vector<ClockReading>& readings) {
    // Segments start at the settings; the readings before the first one make a segment of
    // their own, with no setting to anchor it.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < readings.size(); ++i)
        if (readings[i].setting) starts.push_back(i);
    if (starts.empty() || starts.front() != 0) starts.insert(starts.begin(), 0);
    // The newest segment, or the one before it when the newest tells nothing yet.
    for (std::size_t n = starts.size(); n-- > 0 && n + 2 >= starts.size();) {
        const std::size_t end = n + 1 < starts.size() ? starts[n + 1] : readings.size();
        // Readings known below the second tell far more than whole seconds: two of them are
        // fitted alone.
        std::size_t precise = 0;
        for (std::size_t i = starts[n]; i < end; ++i) precise += readings[i].Precise() ? 1 : 0;
        std::vector<DriftPoint> points;
        for (std::size_t i = starts[n]; i < end; ++i)
            if (precise < 2 || readings[i].Precise())
                points.push_back({static_cast<double>(readings[i].at), readings[i].difference, readings[i].uncertainty});
        // Times are kept to the second: against differences of milliseconds that counts.
        std::optional<Drift> drift = FittedDrift(points, precise >= 2 ? 1.0 : 0.0);
        if (drift) drift->precise = precise >= 2;
        if (drift && IsTelling(*drift)) return drift;
    }
    return std::nullopt;
}

std::optional<Drift> DriftPerDay(const std::vector<BoardHistoryEntry>& history) {
    std::vector<ClockReading> readings;
    for (const BoardHistoryEntry& entry : history) {
        for (const std::optional<ClockReading>& reading : {SettingReading(entry.sync), CheckReading(entry.check)})
            if (reading) readings.push_back(*reading);
    }
    return DriftOfReadings(readings);
}
