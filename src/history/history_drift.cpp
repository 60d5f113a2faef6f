#include "history/history_drift.h"

#include <cmath>

std::optional<ClockReading> SettingReading(const std::optional<BoardResult>& sync) {
    const bool sent = sync && (sync->outcome == BoardOutcome::RtcWritten || sync->outcome == BoardOutcome::RtcNotWritten) &&
                      sync->computerTime != 0;
    if (!sent) return std::nullopt;
    return ClockReading{true, sync->computerTime, 0};
}

std::optional<ClockReading> CheckReading(const std::optional<BoardResult>& check) {
    if (!check || check->outcome != BoardOutcome::Checked) return std::nullopt;
    return ClockReading{false, check->computerTime, check->computerTime - check->boardTime};
}

// A board that runs fast falls below the computer (the difference is the computer's time minus
// the board's), so the figure is the slope with its sign turned. Its uncertainty is how far the
// slope moves at most when each difference is off by up to 1 s (for two points, 2 s over their
// span).
std::optional<Drift> FittedDrift(const std::vector<std::pair<double, double>>& points) {
    if (points.size() < 2) return std::nullopt;
    const double origin = points.front().first;
    double sumT = 0, sumD = 0;
    for (const auto& [t, d] : points) {
        sumT += t - origin;
        sumD += d;
    }
    const double n = static_cast<double>(points.size());
    const double meanT = sumT / n, meanD = sumD / n;
    double covariance = 0, variance = 0, spread = 0;
    for (const auto& [t, d] : points) {
        const double dt = t - origin - meanT;
        covariance += dt * (d - meanD);
        variance += dt * dt;
        spread += std::fabs(dt);
    }
    if (variance <= 0) return std::nullopt;
    return Drift{-covariance / variance * 86400.0, spread / variance * 86400.0};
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
        std::vector<std::pair<double, double>> points;
        for (std::size_t i = starts[n]; i < end; ++i)
            points.emplace_back(static_cast<double>(readings[i].at), static_cast<double>(readings[i].difference));
        const std::optional<Drift> drift = FittedDrift(points);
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
