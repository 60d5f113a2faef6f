#pragma once
// How far a board's clock is from the computer's, below the whole seconds the board shows.
//
// A board answers floor(t + θ) for the moment t, on the computer's clock, at which it reads its
// own; θ is its clock minus the computer's. A request sent at s and answered at r was read at
// some t in [s, r], so an answer B bounds θ: B − r ≤ θ < B + 1 − s (in seconds). Each reading is
// asked for at a moment chosen so that the board reads its clock where the readings so far put
// its second boundary: the answer tells on which side it fell and halves what is left, down to
// the requests' own round trip.

#include "board/local_time.h"

#include <cstdint>
#include <optional>

class OffsetProbe {
public:
    // Readings a measurement takes: the first gives the second, each further one halves what is
    // left of it (1 s / 2^9 ≈ 2 ms), unless the round trip is the larger.
    static constexpr int kReadings = 10;

    // A request's round trip that carried no reading (the login): it tells the network's delay.
    void AddTrip(Micros trip);
    // A reading: the request left at `sent` (or later), its answer was taken at `received`, its
    // own round trip was `trip` (at most received − sent), and the board's clock showed
    // `boardSecond`.
    void AddReading(Micros sent, Micros received, Micros trip, std::int64_t boardSecond);

    bool Done() const;
    bool HasReading() const { return readings_ > 0; }

    // When to send the next request, at `earliest` or later: so that, arriving half the shortest
    // round trip later, it is read at the board's estimated second boundary.
    Micros NextSend(Micros earliest) const;

    // θ lies in [Low(), High()), whatever the delays were.
    Micros Low() const { return low_; }
    Micros High() const { return high_; }
    // θ as estimated from each reading's moment taken half-way through its round trip; within
    // the bounds.
    Micros Estimate() const;
    // The largest distance from the estimate to either bound: θ is within it of the estimate.
    Micros Uncertainty() const;
    // Half the shortest round trip seen: the one-way delay to the board, as far as can be told.
    std::optional<Micros> OneWayDelay() const;

private:
    Micros ReadingMoment(Micros sent, Micros trip) const;

    Micros low_ = INT64_MIN;
    Micros high_ = INT64_MAX;
    // The estimate's own bounds, from the moments half-way: with jittery delays they may cross.
    Micros estimateLow_ = INT64_MIN;
    Micros estimateHigh_ = INT64_MAX;
    std::optional<Micros> shortestTrip_;
    int readings_ = 0;
    int requests_ = 0;
};
