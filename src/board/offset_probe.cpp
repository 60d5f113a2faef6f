#include "board/offset_probe.h"

#include <algorithm>

namespace {

// A round trip this much longer than the shortest was held up on our side (the program was busy
// before it read the answer): its half-way moment is not trusted, the shortest trip's is.
constexpr Micros kHeldUpTrip = 10000;
// A board whose clock was set during the measurement contradicts its earlier answers; the
// measurement starts again from the answer that contradicted, up to this many requests in all.
constexpr int kMostRequests = 2 * OffsetProbe::kReadings;

}  // namespace

void OffsetProbe::AddTrip(Micros sent, Micros received) {
    const Micros trip = std::max<Micros>(0, received - sent);
    shortestTrip_ = shortestTrip_ ? std::min(*shortestTrip_, trip) : trip;
}

Micros OffsetProbe::ReadingMoment(Micros sent, Micros received) const {
    const Micros trip = received - sent;
    if (shortestTrip_ && trip > *shortestTrip_ + kHeldUpTrip) return sent + *shortestTrip_ / 2;
    return sent + trip / 2;
}

void OffsetProbe::AddReading(Micros sent, Micros received, std::int64_t boardSecond) {
    AddTrip(sent, received);
    ++requests_;
    const Micros second = boardSecond * kMicrosPerSecond;
    const Micros low = second - received;
    const Micros high = second + kMicrosPerSecond - sent;
    const Micros moment = ReadingMoment(sent, received);
    if (std::max(low_, low) >= std::min(high_, high)) {
        // The board's clock moved under the measurement: only this answer still holds.
        low_ = INT64_MIN;
        high_ = INT64_MAX;
        estimateLow_ = INT64_MIN;
        estimateHigh_ = INT64_MAX;
        readings_ = 0;
    }
    low_ = std::max(low_, low);
    high_ = std::min(high_, high);
    estimateLow_ = std::max(estimateLow_, second - moment);
    estimateHigh_ = std::min(estimateHigh_, second + kMicrosPerSecond - moment);
    ++readings_;
}

bool OffsetProbe::Done() const {
    return readings_ >= kReadings || requests_ >= kMostRequests;
}

Micros OffsetProbe::Estimate() const {
    if (!HasReading()) return 0;
    // Both ends are set by the first reading; jitter may have crossed them, and their middle is
    // still the best guess.
    const Micros middle = estimateLow_ + (estimateHigh_ - estimateLow_) / 2;
    return std::clamp(middle, low_, high_ - 1);
}

Micros OffsetProbe::Uncertainty() const {
    if (!HasReading()) return 0;
    const Micros estimate = Estimate();
    return std::max(estimate - low_, high_ - estimate);
}

std::optional<Micros> OffsetProbe::OneWayDelay() const {
    if (!shortestTrip_) return std::nullopt;
    return *shortestTrip_ / 2;
}

Micros OffsetProbe::NextSend(Micros earliest) const {
    if (!HasReading()) return earliest;
    const Micros delay = OneWayDelay().value_or(0);
    // Read at t with t + estimate on a whole second: the earliest such t reachable.
    const Micros estimate = estimateLow_ + (estimateHigh_ - estimateLow_) / 2;
    const Micros readAt = earliest + delay;
    const Micros second = SecondOfMicros(readAt + estimate) + 1;
    return second * kMicrosPerSecond - estimate - delay;
}
