#include "reference/time_selection.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr Micros kMs = kMicrosPerMillisecond;

TEST(TimeSelection, MajorityDecidesAndFalseTickersAreDropped) {
    struct Case {
        const char* name;
        std::vector<ServerOffset> servers;
        SelectionVerdict verdict;
        std::vector<bool> trueChimers;
    };
    const Case cases[] = {
        {"three agreeing", {{2000 * kMs, 3 * kMs}, {2001 * kMs, 3 * kMs}, {1999 * kMs, 2 * kMs}},
         SelectionVerdict::Agreed, {true, true, true}},
        {"one false-ticker among three", {{2000 * kMs, 3 * kMs}, {11000 * kMs, 3 * kMs}, {2002 * kMs, 3 * kMs}},
         SelectionVerdict::Agreed, {true, false, true}},
        {"two disagreeing", {{0, 3 * kMs}, {9000 * kMs, 3 * kMs}}, SelectionVerdict::Disagree, {false, false}},
        {"two agreeing", {{10 * kMs, 5 * kMs}, {14 * kMs, 5 * kMs}}, SelectionVerdict::Agreed, {true, true}},
        {"one alone", {{5 * kMs, 1 * kMs}}, SelectionVerdict::Agreed, {true}},
        {"none", {}, SelectionVerdict::NoServers, {}},
        {"two pairs of four", {{0, kMs}, {kMs, kMs}, {9000 * kMs, kMs}, {9001 * kMs, kMs}}, SelectionVerdict::Disagree,
         {false, false, false, false}},
        {"three all apart", {{0, kMs}, {5000 * kMs, kMs}, {9000 * kMs, kMs}}, SelectionVerdict::Disagree,
         {false, false, false}},
        // Intervals that only touch still agree: the truth may be at their common end.
        {"touching", {{0, 5 * kMs}, {10 * kMs, 5 * kMs}}, SelectionVerdict::Agreed, {true, true}},
    };
    for (const Case& c : cases) {
        const Selection selection = SelectReference(c.servers);
        EXPECT_EQ(selection.verdict, c.verdict) << c.name;
        EXPECT_EQ(selection.trueChimers, c.trueChimers) << c.name;
    }
}

TEST(TimeSelection, TrueChimersCombinedByTheirBoundsWithinTheirIntersection) {
    // The intersection is [1998, 2002] ms; the tighter server weighs four times the looser one.
    const Selection selection = SelectReference({{2000 * kMs, 2 * kMs}, {2002 * kMs, 4 * kMs}, {50000 * kMs, kMs}});
    ASSERT_EQ(selection.verdict, SelectionVerdict::Agreed);
    EXPECT_EQ(selection.agreeing, 2);
    EXPECT_EQ(selection.offset, 2000 * kMs + 400);
    // The truth lies in the intersection: the bound reaches its far end.
    EXPECT_EQ(selection.bound, 2000 * kMs + 400 - 1998 * kMs);
}

TEST(TimeSelection, CombinedOffsetStaysInsideTheIntersection) {
    // A tight server at the edge and a loose one far off but overlapping: the weighted mean lies
    // in the intersection, never outside what both allow.
    const Selection selection = SelectReference({{0, 100}, {900, 1000}});
    ASSERT_EQ(selection.verdict, SelectionVerdict::Agreed);
    EXPECT_GE(selection.offset, -100);
    EXPECT_LE(selection.offset, 100);
    EXPECT_LE(selection.offset + selection.bound, 1900);
    EXPECT_GE(selection.offset - selection.bound, -100);
}

}  // namespace
