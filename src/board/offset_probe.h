#pragma once
// How far a board's clock is from the computer's, below the whole seconds the board shows.
//
// A board answers floor(t + θ) for the moment t, on the computer's clock, at which it reads its
// own; θ is its clock minus the computer's. A request sent at s and answered at r was read at
// some t in [s, r], so an answer B bounds θ: B − r ≤ θ < B + 1 − s (in seconds). Each reading is
// asked for at a moment chosen so that the board reads its clock where the readings so far put
// its second boundary: the answer tells on which side it fell and halves what is left, down to
// the requests' own round trip.
//
// A round trip far above the board's usual one was held up on the network (a delay spike) or by
// the board: such a reading still bounds θ, but its moment is not trusted for the estimate. Once
// the readings are taken, two more are asked for at the edges of the bounds found, one just before
// the last halving and one just after it: a clock stepped during the measurement by more than the
// way to the board answers one of them against the bounds, and the measurement starts again from
// that answer. A smaller step cannot be told from the delays, so the bounds given out are widened
// to what the two verifying readings alone say: they hold the clock after such a step as well as
// the clock before it.

#include "board/local_time.h"

#include <cstdint>
#include <optional>
#include <vector>

class OffsetProbe {
public:
    // Readings a measurement takes: the first gives the second, each further one halves what is
    // left of it (1 s / 2^9 ≈ 2 ms), unless the round trip is the larger.
    static constexpr int kReadings = 10;
    // Readings after those that test the boundary found from either side.
    static constexpr int kVerifications = 2;
    // Requests a measurement takes at most: enough to start again once, late, and finish with a
    // few readings held up.
    static constexpr int kMostRequests = 2 * (kReadings + kVerifications) + kReadings / 2;
    // A verifying reading's answer must be back this much before the last halving leaves, or
    // that halving's must be back this much before it leaves: the engine's own turn, and the
    // hair by which it may send a request early.
    static constexpr Micros kVerifyMargin = 2000;

    // A request's round trip that carried no reading (the login): it tells the network's delay,
    // or more when the board worked on it.
    void AddTrip(Micros trip);
    // A reading: the request left at `sent` (or later), its answer was taken at `received`, its
    // own round trip was `trip` (at most received − sent), and the board's clock showed
    // `boardSecond`. True when the answer contradicted the readings before it: the board's clock
    // moved, and the measurement started again from this answer.
    bool AddReading(Micros sent, Micros received, Micros trip, std::int64_t boardSecond);
    // The computer's clock was stepped during a request: its reading is not taken, those before
    // it are against a clock that is gone, and the measurement starts again.
    void ComputerClockStepped();

    bool Done() const;
    // The bounds were verified from both sides since the measurement (last) started: only then
    // do they hold the board's clock whatever was done to it during the measurement.
    bool Verified() const { return verified_ >= kVerifications; }
    // A reading was taken since the measurement (last) started.
    bool HasReading() const { return !readings_.empty(); }
    // The measurement started again since it began: the board's clock (or the computer's)
    // moved under it.
    bool Restarted() const { return restarted_; }

    // When to send the next request, at `earliest` or later: so that, arriving half the usual
    // round trip later, it is read at the board's estimated second boundary (or, verifying, well
    // before or after it).
    Micros NextSend(Micros earliest) const;

    // θ lies in [Low(), High()), whatever the delays were; and, once verified, whenever during
    // the measurement the board's clock was stepped by too little to be seen: then it holds the
    // clock either before the step or after it.
    Micros Low() const;
    Micros High() const;
    // θ as estimated from the trusted readings' moments, each taken half-way through its round
    // trip; within the bounds.
    Micros Estimate() const;
    // The largest distance from the estimate to either bound: θ is within it of the estimate.
    Micros Uncertainty() const;
    // Half the usual round trip: the one-way delay to the board, as far as can be told.
    std::optional<Micros> OneWayDelay() const;

private:
    struct Reading {
        Micros sent = 0;
        Micros trip = 0;
        std::int64_t second = 0;
        bool verifying = false;
    };

    // What the next reading is for: halving what is left, or verifying from before the
    // boundary found or from after it.
    enum class Role { Halving, VerifyBefore, VerifyAfter };
    Role NextRole() const;

    // The median of the round trips not held up; none before the first.
    std::optional<Micros> UsualTrip() const;
    Micros LongestUsualTrip() const;
    bool HeldUp(Micros trip) const;
    // The estimate's own bounds from the trusted readings: with jittery delays they may cross.
    void EstimateBounds(Micros& low, Micros& high) const;
    // The halving readings since the measurement (last) started whose round trip was not held up.
    int TrustedReadings() const;
    void Restart();
    // Sends so that the board reads its clock when its second boundary would be there if θ were
    // `point`.
    Micros SendFor(Micros point, Micros earliest) const;

    // Every reading's bounds at once: what the readings are steered by and checked against.
    Micros low_ = INT64_MIN;
    Micros high_ = INT64_MAX;
    // The verifying readings' own bounds, and the widest the bounds above were as each of them
    // was taken: the bounds given out span all of them.
    Micros verifiedLow_ = INT64_MIN;
    Micros verifiedHigh_ = INT64_MAX;
    Micros spanLow_ = INT64_MAX;
    Micros spanHigh_ = INT64_MIN;
    std::vector<Micros> trips_;       // every round trip, the login's too
    std::vector<Reading> readings_;   // since the measurement (last) started
    int verified_ = 0;
    int requests_ = 0;
    bool restarted_ = false;
};
