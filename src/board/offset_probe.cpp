#include "board/offset_probe.h"

#include <algorithm>

namespace {

// A round trip this much above the shortest, plus a quarter of the shortest (the jitter grows
// with the distance), was held up on its way: a delay spike, or the board busy.
constexpr Micros kHeldUpTrip = 10000;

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

Micros OffsetProbe::LongestUsualTrip() const {
    Micros longest = 0;
    for (const Micros trip : trips_)
        if (!HeldUp(trip)) longest = std::max(longest, trip);
    return longest;
}

bool OffsetProbe::HeldUp(Micros trip) const {
    const Micros shortest = *std::min_element(trips_.begin(), trips_.end());
    return trip > shortest + kHeldUpTrip + shortest / 4;
}

bool OffsetProbe::AddReading(Micros sent, Micros received, Micros trip, std::int64_t boardSecond) {
    trip = std::clamp<Micros>(trip, 0, std::max<Micros>(0, received - sent));
    const Role role = NextRole();
    AddTrip(trip);
    ++requests_;
    const Micros second = boardSecond * kMicrosPerSecond;
    const Micros low = second - received;
    const Micros high = second + kMicrosPerSecond - sent;
    const bool moved = std::max(low_, low) >= std::min(high_, high);
    // A verifying reading verifies only when the other answer would have been against the bounds:
    // one back late, or sent late, tells nothing of a step and is asked for again.
    const bool verifies = !moved && ((role == Role::VerifyBefore && high - high_ < kMicrosPerSecond / 2 &&
                                      second + kMicrosPerSecond - received >= high_) ||
                                     (role == Role::VerifyAfter && low_ - low < kMicrosPerSecond / 2 && second - sent <= low_));
    if (moved) {
        // The board's clock moved under the measurement: only this answer still holds.
        Restart();
    }
    low_ = std::max(low_, low);
    high_ = std::min(high_, high);
    if (verifies) {
        ++verified_;
        verifiedLow_ = std::max(verifiedLow_, low);
        verifiedHigh_ = std::min(verifiedHigh_, high);
        spanLow_ = std::min(spanLow_, low_);
        spanHigh_ = std::max(spanHigh_, high_);
    }
    readings_.push_back(Reading{sent, trip, boardSecond, role != Role::Halving && !moved});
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
    verifiedLow_ = INT64_MIN;
    verifiedHigh_ = INT64_MAX;
    spanLow_ = INT64_MAX;
    spanHigh_ = INT64_MIN;
    restarted_ = true;
}

int OffsetProbe::TrustedReadings() const {
    return static_cast<int>(std::count_if(readings_.begin(), readings_.end(), [this](const Reading& reading) {
        return !reading.verifying && !HeldUp(reading.trip);
    }));
}

OffsetProbe::Role OffsetProbe::NextRole() const {
    const int halvings = TrustedReadings();
    // Held-up readings may leave too few requests to halve down to the end: the last ones still
    // verify, since nothing else tells a small step of the board's clock.
    const bool lastRequests = requests_ + kVerifications - verified_ >= kMostRequests;
    if (verified_ == 0 && (halvings >= kReadings - 1 || lastRequests)) return Role::VerifyBefore;
    if (halvings < kReadings && !lastRequests) return Role::Halving;
    return Role::VerifyAfter;
}

// Once verified, no reading follows: one after a step would narrow the bounds against the clock
// before it.
bool OffsetProbe::Done() const {
    return verified_ >= kVerifications || requests_ >= kMostRequests;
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

// A step too small to answer a verifying reading against the bounds may have come before both
// verifying readings (they alone hold the clock after it), between them (the bounds as the first
// was taken hold the clock before it) or after them (every reading holds the clock before it).
Micros OffsetProbe::Low() const {
    if (verified_ == 0) return low_;
    return std::min({low_, spanLow_, verifiedLow_});
}

Micros OffsetProbe::High() const {
    if (verified_ == 0) return high_;
    return std::max({high_, spanHigh_, verifiedHigh_});
}

Micros OffsetProbe::Uncertainty() const {
    if (!HasReading()) return 0;
    const Micros estimate = Estimate();
    return std::max(estimate - Low(), High() - estimate);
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
    const Micros delay = OneWayDelay().value_or(0);
    const Micros estimate = Estimate();
    if (role == Role::VerifyBefore) {
        // Back by the time the board's clock, were it at the upper bound, reaches its boundary,
        // so that a clock beyond the bound shows the second after it, even on the longest round
        // trip not held up; and back in time for the last halving, which leaves a one-way delay
        // before the estimate's boundary.
        const Micros backAt = std::max(high_, estimate + delay + kVerifyMargin);
        return SendFor(backAt + LongestUsualTrip() - delay, earliest);
    }
    if (role == Role::VerifyAfter) {
        // Leaving after the board's clock, were it at the lower bound, reached its boundary, so
        // that a clock below the bound shows the second before it, even on a request sent a hair
        // early; and after the last halving's answer.
        const Micros leaveAt = std::min(low_, estimate - delay) - kVerifyMargin;
        return SendFor(leaveAt - delay, earliest);
    }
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
