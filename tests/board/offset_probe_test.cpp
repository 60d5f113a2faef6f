// The measurement below the second over a driven clock: a board of known offset behind a network
// of known delay answers floor(t + θ) for the moment its request reaches it, and the probe must
// find θ within the uncertainty it reports, in the readings it promises.

#include "board/board_api.h"
#include "board/offset_probe.h"
#include "store/cp1251.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace {

struct Network {
    Micros delay;   // each way
    Micros jitter;  // each way, delay ± jitter
    double spikeShare = 0;  // each way takes spikeSize more with this probability
    Micros spikeSize = 0;
};

// What the board does beside answering: work on its login, a step of its clock after the third
// reading, rounding instead of truncating.
struct BoardHabits {
    Micros loginWork = 0;
    Micros stepAfterThirdReading = 0;
};

struct ProbeCase {
    const char* name;
    Micros offset;  // board clock minus computer clock
    Network network;
    Micros start;  // the computer's clock when the measurement starts
    BoardHabits habits = {};
};

struct Measured {
    OffsetProbe probe;
    int requests = 0;
    Micros took = 0;
};

// The board's clock set by `by` once it has answered `afterReadings` readings.
struct ClockStep {
    int afterReadings = 0;
    Micros by = 0;
};

// Runs a whole measurement as the engine would: a login, then each reading sent at the moment
// the probe asks for, reaching the board after the way there and answered after the way back.
Measured Measure(const ProbeCase& c, unsigned seed, ClockStep laterStep = ClockStep()) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<Micros> spread(-c.network.jitter, c.network.jitter);
    std::bernoulli_distribution spiked(c.network.spikeShare);
    const auto way = [&] { return c.network.delay + spread(random) + (spiked(random) ? c.network.spikeSize : 0); };
    Measured measured;
    Micros now = c.start;
    const Micros loginArrives = now + way();
    const Micros loginAnswered = loginArrives + c.habits.loginWork + way();
    measured.probe.AddTrip(loginAnswered - now);
    now = loginAnswered;
    int readings = 0;
    while (!measured.probe.Done()) {
        const Micros sent = measured.probe.HasReading() ? measured.probe.NextSend(now) : now;
        EXPECT_GE(sent, now);
        const Micros read = sent + way();
        const Micros step = (readings >= 3 ? c.habits.stepAfterThirdReading : 0) +
                            (readings >= laterStep.afterReadings ? laterStep.by : 0);
        ++readings;
        const Micros boardClock = read + c.offset + step;
        std::int64_t boardSecond = boardClock / kMicrosPerSecond;
        if (boardClock % kMicrosPerSecond < 0) --boardSecond;
        const Micros received = read + way();
        measured.probe.AddReading(sent, received, received - sent, boardSecond);
        ++measured.requests;
        now = received;
    }
    measured.took = now - c.start;
    return measured;
}

constexpr Micros kMs = 1000;
constexpr Micros kStart = 1797500000LL * kMicrosPerSecond + 123456;

const ProbeCase kCases[] = {
    {"in step", 0, {0, 0}, kStart},
    {"just past a second", 1 * kMs, {0, 0}, kStart},
    {"just short of a second", 999 * kMs, {0, 0}, kStart},
    {"half a second", 500 * kMs, {100, 0}, kStart},
    {"behind by a hair", -2 * kMs, {100, 0}, kStart},
    {"behind by a third", -333333, {100, 0}, kStart + 777777},
    {"seconds ahead", 3777 * kMs, {100, 0}, kStart},
    {"a day behind", -86400LL * kMicrosPerSecond - 250 * kMs, {100, 0}, kStart},
    {"over a network", 123 * kMs, {20 * kMs, 0}, kStart},
    {"over a jittery network", -640 * kMs, {20 * kMs, 2 * kMs}, kStart},
    {"far over a jittery network", 12 * kMs, {50 * kMs, 5 * kMs}, kStart + 999000},
};

TEST(OffsetProbe, FindsTheOffsetWithinItsUncertaintyInTheReadingsItPromises) {
    Micros took = 0;
    int measurements = 0;
    for (const ProbeCase& c : kCases) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            const Measured m = Measure(c, seed);
            const OffsetProbe& probe = m.probe;
            // The bounds hold whatever the delays were.
            EXPECT_LE(probe.Low(), c.offset);
            EXPECT_LT(c.offset, probe.High());
            EXPECT_LE(std::llabs(probe.Estimate() - c.offset), probe.Uncertainty());
            EXPECT_EQ(m.requests, OffsetProbe::kReadings + OffsetProbe::kVerifications);
            EXPECT_FALSE(probe.Restarted());
            // At most a second a reading, and well under it on average.
            EXPECT_LE(m.took, (OffsetProbe::kReadings + 1) * kMicrosPerSecond);
            took += m.took;
            ++measurements;
            // Down to the resolution of the readings and the jitter, and a round trip and a half:
            // half for the way the readings' moments are not known by, one for a step too small
            // for the verifying readings to see.
            const Micros trip = 2 * c.network.delay;
            EXPECT_LE(probe.Uncertainty(),
                      2 * kMs + OffsetProbe::kVerifyMargin + 3 * trip / 2 + 3 * c.network.jitter + 100);
            EXPECT_LE(std::llabs(probe.Estimate() - c.offset), 2 * kMs + 2 * c.network.jitter);
        }
    }
    EXPECT_LE(took / measurements, 7 * kMicrosPerSecond);
}

// A real network and real boards: a login the board works on, delay spikes, a clock stepped
// during the measurement. The bounds hold the board's clock as it ends, the estimate stays as
// close as on a quiet network (a spike neither narrows the bounds wrongly nor moves the
// estimate), and a step is found: the measurement starts again, never ending on a value that
// holds neither the clock before the step nor the one after.
TEST(OffsetProbe, HoldsOverSlowLoginsDelaySpikesAndClocksSteppedDuringTheMeasurement) {
    const Network far{20 * kMs, 2 * kMs};
    const Network spiky{20 * kMs, 2 * kMs, 0.1, 150 * kMs};
    const struct {
        ProbeCase probe;
        bool stepped;
    } cases[] = {
        {{"a login of 300 ms", 123 * kMs, far, kStart, {300 * kMs, 0}}, false},
        {{"a login of 300 ms on loopback", -640 * kMs, {100, 0}, kStart, {300 * kMs, 0}}, false},
        {{"spikes of 150 ms on a tenth of the ways", 321 * kMs, spiky, kStart}, false},
        {{"spikes and a slow login", -5 * kMs, spiky, kStart + 500000, {300 * kMs, 0}}, false},
        {{"stepped back 300 ms", 250 * kMs, far, kStart, {0, -300 * kMs}}, true},
        {{"stepped ahead 300 ms", -250 * kMs, far, kStart, {0, 300 * kMs}}, true},
        {{"stepped ahead 1.5 s", 100 * kMs, far, kStart, {0, 1500 * kMs}}, true},
        {{"stepped back 300 ms on loopback", 700 * kMs, {100, 0}, kStart, {0, -300 * kMs}}, true},
    };
    for (const auto& c : cases) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(std::string(c.probe.name) + ", seed " + std::to_string(seed));
            const Measured m = Measure(c.probe, seed);
            const OffsetProbe& probe = m.probe;
            const Micros truth = c.probe.offset + c.probe.habits.stepAfterThirdReading;
            EXPECT_LE(probe.Low(), truth);
            EXPECT_LT(truth, probe.High());
            EXPECT_LE(std::llabs(probe.Estimate() - truth), probe.Uncertainty());
            EXPECT_EQ(probe.Restarted(), c.stepped);
            EXPECT_LE(m.requests, OffsetProbe::kMostRequests);
            // A finished measurement is as close as one on a quiet network.
            if (m.requests < OffsetProbe::kMostRequests) {
                EXPECT_LE(std::llabs(probe.Estimate() - truth), 2 * kMs + 2 * c.probe.network.jitter);
            }
        }
    }
}

// A board's clock stepped at any reading, by less than the bounds are wide or by a whole part of a
// second: a step seen starts the measurement again, one too small to see leaves bounds that
// hold the clock before it or after it, never neither.
TEST(OffsetProbe, TheBoundsHoldTheClockBeforeOrAfterAStepAtAnyReading) {
    const ProbeCase boards[] = {
        {"a quarter second ahead over a network", 250 * kMs, {20 * kMs, 2 * kMs}, kStart},
        {"behind over a far network", -640 * kMs, {50 * kMs, 5 * kMs}, kStart + 999000},
        {"in step next door", 0, {100, 0}, kStart + 333333},
        // Round trips from 10 to 70 ms: a computer too busy to take answers as they come.
        {"a quarter second ahead from a busy computer", 250 * kMs, {20 * kMs, 15 * kMs}, kStart + 600000},
        {"spikes on the way", -100 * kMs, {20 * kMs, 2 * kMs, 0.1, 150 * kMs}, kStart},
    };
    const Micros steps[] = {-300 * kMs, 300 * kMs, 1500 * kMs, -175 * kMs, -45 * kMs, 25 * kMs, -8 * kMs, 3 * kMs};
    for (const ProbeCase& c : boards) {
        for (const Micros by : steps) {
            for (int after = 1; after < OffsetProbe::kReadings + OffsetProbe::kVerifications; ++after) {
                for (unsigned seed = 1; seed <= 10; ++seed) {
                    SCOPED_TRACE(std::string(c.name) + ", stepped by " + std::to_string(by) + " after reading " +
                                 std::to_string(after) + ", seed " + std::to_string(seed));
                    const Measured m = Measure(c, seed, ClockStep{after, by});
                    const OffsetProbe& probe = m.probe;
                    const auto holds = [&probe](Micros offset) {
                        return probe.Low() <= offset && offset < probe.High() &&
                               std::llabs(probe.Estimate() - offset) <= probe.Uncertainty();
                    };
                    // Unverified, the board is said not to be measurable this time: only when
                    // most answers come back held up.
                    EXPECT_TRUE(probe.Verified() || c.network.jitter >= 15 * kMs);
                    EXPECT_TRUE(!probe.Verified() || holds(c.offset) || holds(c.offset + by))
                        << "[" << probe.Low() << ", " << probe.High() << "), " << probe.Estimate() << " ± "
                        << probe.Uncertainty();
                    EXPECT_LE(m.requests, OffsetProbe::kMostRequests);
                }
            }
        }
    }
}

TEST(OffsetProbe, AClockSetUnderTheMeasurementStartsItAgainFromTheAnswerThatContradicted) {
    OffsetProbe probe;
    probe.AddTrip(200);
    const Micros t = kStart;
    probe.AddReading(t, t + 200, 200, t / kMicrosPerSecond);  // in step
    probe.AddReading(t + kMicrosPerSecond, t + kMicrosPerSecond + 200, 200, t / kMicrosPerSecond + 61);  // set a minute ahead
    EXPECT_LE(probe.Low(), 60 * kMicrosPerSecond);
    EXPECT_GT(probe.High(), 60 * kMicrosPerSecond);
    EXPECT_LE(probe.High() - probe.Low(), kMicrosPerSecond + 200);
}

// The one rounding of the precise difference, to the millisecond of its text and to the second
// of the board's time: a half goes away from zero either way.
TEST(RoundedToWhole, RoundsToTheNearestAndAHalfAwayFromZero) {
    const struct {
        Micros span;
        Micros unit;
        Micros whole;
    } cases[] = {
        {1499, kMicrosPerMillisecond, 1},
        {1500, kMicrosPerMillisecond, 2},
        {-1499, kMicrosPerMillisecond, -1},
        {-1500, kMicrosPerMillisecond, -2},
        {499999, kMicrosPerSecond, 0},
        {500000, kMicrosPerSecond, 1},
        {-500000, kMicrosPerSecond, -1},
        {-3777400, kMicrosPerSecond, -4},
    };
    for (const auto& c : cases) EXPECT_EQ(RoundedToWhole(c.span, c.unit), c.whole) << c.span << " / " << c.unit;
}

// Below a second in milliseconds; from a second up as the time-difference text with the
// milliseconds after it, since nobody reads 26 hours as 93600000 мс.
TEST(PreciseDifferenceText, MillisecondsWithTheirSignAndTheUncertaintyRoundedUp) {
    const struct {
        Micros difference;
        Micros uncertainty;
        const char* text;
    } cases[] = {
        {12300, 1200, "+12 мс ± 2 мс"},
        {-3777400, 2100, "-00:00:03,777 ± 3 мс"},
        {999499, 1000, "+999 мс ± 1 мс"},
        {999500, 1000, "00:00:01,000 ± 1 мс"},
        {-1000000, 1000, "-00:00:01,000 ± 1 мс"},
        {-1001000, 1000, "-00:00:01,001 ± 1 мс"},
        {93'600'000'000, 1500, "1 дней 02:00:00,000 ± 2 мс"},
        {-93'600'123'000, 1500, "-1 дней 02:00:00,123 ± 2 мс"},
        {0, 0, "+0 мс ± 0 мс"},
        {-499, 1000, "+0 мс ± 1 мс"},
        {-500, 1001, "-1 мс ± 2 мс"},
    };
    for (const auto& c : cases) EXPECT_EQ(PreciseDifferenceText(c.difference, c.uncertainty), Cp1251(c.text)) << c.text;
}

}  // namespace
