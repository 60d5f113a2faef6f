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

void OffsetProbe::AddTrip(Micros trip) {
    trip = std::max<Micros>(0, trip);
    shortestTrip_ = shortestTrip_ ? std::min(*shortestTrip_, trip) : trip;
}

// A reading is asked for at its moment and leaves at once: the board read its clock half its
// own round trip after it left.
Micros OffsetProbe::ReadingMoment(Micros sent, Micros trip) const {
    if (shortestTrip_ && trip > *shortestTrip_ + kHeldUpTrip) return sent + *shortestTrip_ / 2;
    return sent + trip / 2;
}

void OffsetProbe::AddReading(Micros sent, Micros received, Micros trip, std::int64_t boardSecond) {
    trip = std::clamp<Micros>(trip, 0, std::max<Micros>(0, received - sent));
    AddTrip(trip);
    ++requests_;
    const Micros second = boardSecond * kMicrosPerSecond;
    const Micros low = second - received;
    const Micros high = second + kMicrosPerSecond - sent;
    const Micros moment = ReadingMoment(sent, trip);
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
    // The board is to read its clock at t with t + p on a whole second, p a point to test: the
    // estimate's middle when that moment can still be reached, else the point nearest to it,
    // within the middle half of what is left, that can be reached this second; failing both,
    // the middle at the next second.
    const Micros width = std::max<Micros>(0, estimateHigh_ - estimateLow_);
    const Micros middle = estimateLow_ + (estimateHigh_ - estimateLow_) / 2;
    const Micros low = middle - width / 4;
    const Micros readAt = earliest + delay;
    const Micros second = SecondOfMicros(readAt + low - 1) + 1;  // first with second − low ≥ readAt
    const Micros atMiddle = second * kMicrosPerSecond - middle;
    return std::max(atMiddle, readAt) - delay;
}
