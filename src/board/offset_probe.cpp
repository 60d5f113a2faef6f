#include "board/offset_probe.h"

#include <algorithm>

namespace {

// A round trip this much above the shortest, plus a quarter of the shortest (the jitter grows
// with the distance), was held up on its way: a delay spike, or the board busy.
constexpr Micros kHeldUpTrip = 10000;
// A verifying reading is asked for this much beyond the bounds as well as a round trip: a clock
// stepped by more answers it against them.
constexpr Micros kVerifyMargin = 5000;

}  // namespace

void OffsetProbe::AddTrip(Micros trip) {
    trips_.push_back(std::max<Micros>(0, trip));
}

std::optional<Micros> OffsetProbe::UsualTrip() const {
    if (trips_.empty()) return std::nullopt;
    std::vector<Micros> usual;
    for (const Micros trip : trips_)
        if (!HeldUp(trip)) usual.push_back(trip);
    // The median rather than the shortest: the shortest runs low by the jitter.
    std::nth_element(usual.begin(), usual.begin() + static_cast<std::ptrdiff_t>(usual.size() / 2), usual.end());
    return usual[usual.size() / 2];
}

bool OffsetProbe::HeldUp(Micros trip) const {
    const Micros shortest = *std::min_element(trips_.begin(), trips_.end());
    return trip > shortest + kHeldUpTrip + shortest / 4;
}

bool OffsetProbe::AddReading(Micros sent, Micros received, Micros trip, std::int64_t boardSecond) {
    trip = std::clamp<Micros>(trip, 0, std::max<Micros>(0, received - sent));
    const bool verifying = NextRole() != Role::Halving;
    AddTrip(trip);
    ++requests_;
    const Micros second = boardSecond * kMicrosPerSecond;
    const Micros low = second - received;
    const Micros high = second + kMicrosPerSecond - sent;
    const bool moved = std::max(low_, low) >= std::min(high_, high);
    if (moved) {
        // The board's clock moved under the measurement: only this answer still holds.
        Restart();
    } else if (verifying) {
        ++verified_;
    }
    low_ = std::max(low_, low);
    high_ = std::min(high_, high);
    readings_.push_back(Reading{sent, trip, boardSecond, verifying && !moved});
    return moved;
}

void OffsetProbe::ComputerClockStepped() {
    ++requests_;
    Restart();
}

void OffsetProbe::Restart() {
    low_ = INT64_MIN;
    high_ = INT64_MAX;
    readings_.clear();
    verified_ = 0;
    restarted_ = true;
}

int OffsetProbe::TrustedReadings() const {
    return static_cast<int>(std::count_if(readings_.begin(), readings_.end(), [this](const Reading& reading) {
        return !reading.verifying && !HeldUp(reading.trip);
    }));
}

OffsetProbe::Role OffsetProbe::NextRole() const {
    const int halvings = TrustedReadings();
    if (verified_ == 0 && halvings >= kReadings - 1) return Role::VerifyBefore;
    if (halvings < kReadings) return Role::Halving;
    return Role::VerifyAfter;
}

bool OffsetProbe::Done() const {
    return (TrustedReadings() >= kReadings && verified_ >= kVerifications) || requests_ >= kMostRequests;
}

// A reading's moment is half-way through its round trip, when that trip was not held up.
void OffsetProbe::EstimateBounds(Micros& low, Micros& high) const {
    low = INT64_MIN;
    high = INT64_MAX;
    for (const Reading& reading : readings_) {
        if (HeldUp(reading.trip)) continue;
        const Micros moment = reading.sent + reading.trip / 2;
        low = std::max(low, reading.second * kMicrosPerSecond - moment);
        high = std::min(high, (reading.second + 1) * kMicrosPerSecond - moment);
    }
}

Micros OffsetProbe::Estimate() const {
    if (!HasReading()) return 0;
    Micros low = 0, high = 0;
    EstimateBounds(low, high);
    // No trusted reading: the middle of the bounds.
    if (low == INT64_MIN) return low_ + (high_ - low_) / 2;
    // Both ends are set by the first reading; jitter may have crossed them, and their middle is
    // still the best guess.
    const Micros middle = low + (high - low) / 2;
    return std::clamp(middle, low_, high_ - 1);
}

Micros OffsetProbe::Uncertainty() const {
    if (!HasReading()) return 0;
    const Micros estimate = Estimate();
    return std::max(estimate - low_, high_ - estimate);
}

std::optional<Micros> OffsetProbe::OneWayDelay() const {
    const std::optional<Micros> trip = UsualTrip();
    if (!trip) return std::nullopt;
    return *trip / 2;
}

Micros OffsetProbe::SendFor(Micros point, Micros earliest) const {
    const Micros delay = OneWayDelay().value_or(0);
    const Micros readAt = earliest + delay;
    const Micros second = SecondOfMicros(readAt + point - 1) + 1;  // first with second − point ≥ readAt
    return second * kMicrosPerSecond - point - delay;
}

Micros OffsetProbe::NextSend(Micros earliest) const {
    Micros estimateLow = 0, estimateHigh = 0;
    EstimateBounds(estimateLow, estimateHigh);
    if (estimateLow == INT64_MIN) return earliest;  // the first trusted reading tells the second
    const Role role = NextRole();
    if (role != Role::Halving) {
        // Verifying: read where the board shows the second before the boundary found, or the
        // one after, unless its clock moved by more than this.
        const Micros beyond = Uncertainty() + UsualTrip().value_or(0) + kVerifyMargin;
        return SendFor(Estimate() + (role == Role::VerifyBefore ? beyond : -beyond), earliest);
    }
    const Micros delay = OneWayDelay().value_or(0);
    // The board is to read its clock at t with t + p on a whole second, p a point to test: the
    // estimate's middle when that moment can still be reached, else the point nearest to it,
    // within the middle half of what is left, that can be reached this second; failing both,
    // the middle at the next second.
    const Micros width = std::max<Micros>(0, estimateHigh - estimateLow);
    const Micros middle = estimateLow + (estimateHigh - estimateLow) / 2;
    const Micros low = middle - width / 4;
    const Micros readAt = earliest + delay;
    const Micros second = SecondOfMicros(readAt + low - 1) + 1;  // first with second − low ≥ readAt
    const Micros atMiddle = second * kMicrosPerSecond - middle;
    return std::max(atMiddle, readAt) - delay;
}
