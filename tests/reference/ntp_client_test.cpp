// The client and the reference against the simulator's NTP servers on loopback.
#include "reference/ntp_client.h"
#include "reference/reference.h"
#include "store/cp1251.h"
#include "support/boardsim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Offsets and bounds in a Reference are in microseconds, while the simulator takes seconds: a
// server given 2.0 is expected at 2000 * kMs = 2,000,000.
constexpr Micros kMs = kMicrosPerMillisecond;

// The offset is in seconds, and a positive one puts the server ahead of the computer's clock. The
// mode picks how the server misbehaves; "none" leaves it answering normally.
SimNtpServer Server(const std::string& name, double offset, const std::string& mode = "none") {
    SimNtpServer server;
    server.name = name;
    server.offset = offset;
    server.mode = mode;
    return server;
}

// The servers' true offset lies within the reference's bound, however late the answers were taken.
::testing::AssertionResult HoldsTheTruth(const Reference& reference, Micros truth) {
    // The tolerance is the bound the reference itself claims, not a fixed figure, so a slow
    // machine's longer round trips widen it instead of failing the test. An error equal to the
    // bound still passes.
    if (std::llabs(reference.offset - truth) <= reference.bound) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "offset " << reference.offset << " ± " << reference.bound << " misses " << truth;
}

// The order of the names matters: tests look results up by index in the order they listed the
// servers. Each address is followed by a space, so the parser must accept one at the end of the
// text.
NtpServerList ListOf(const BoardSim& sim, const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += sim.NtpAddress(name) + " ";
    return ParseNtpServers(text);
}

TEST(NtpClient, ThreeServersTwoSecondsAheadGiveTheReference) {
    BoardSim sim({}, {Server("a", 2.0), Server("b", 2.0), Server("c", 2.0)});
    NtpClient client;
    const Reference reference = MeasureReference(client, ListOf(sim, {"a", "b", "c"}));
    ASSERT_EQ(reference.state, ReferenceState::Established);
    EXPECT_EQ(reference.agreeing, 3);
    EXPECT_TRUE(HoldsTheTruth(reference, 2000 * kMs));
    // rfind with position 0 tests only the start of the line, because the measured figure after it
    // varies from run to run. A positive offset reads as the computer's clock being behind.
    EXPECT_EQ(Cp1251ToUtf8(ReferenceLine(reference)).rfind("Эталон: 3 из 3 серверов; часы компьютера отстают на ", 0), 0u)
        << Cp1251ToUtf8(ReferenceLine(reference));
    for (const ServerResult& result : reference.servers) {
        EXPECT_EQ(result.verdict, ServerVerdict::Answered);
        EXPECT_TRUE(result.trueChimer);
        EXPECT_EQ(result.stratum, 2);
    }
}

// The odd server sits between the two good ones, so its result is read at index 1 and must keep
// its place even when it gives no usable time. The false-ticker shows that a verdict and agreement
// are separate: at 11 s against 2 s it counts as Answered, yet is no true chimer.
TEST(NtpClient, ServersOneOfWhichFailsOrLiesStillGiveTheReferenceWithoutIt) {
    struct Case {
        const char* name;
        SimNtpServer third;
        ServerVerdict verdict;
    };
    SimNtpServer unsynchronised = Server("x", 2.0);
    // In NTP a leap indicator of 3 means the server's own clock is not synchronised.
    unsynchronised.leap = 3;
    SimNtpServer highStratum = Server("x", 2.0);
    // NTP's usable strata end at 15; 16 stands for unsynchronised.
    highStratum.stratum = 16;
    const Case cases[] = {
        {"false-ticker", Server("x", 11.0), ServerVerdict::Answered},
        {"silent", Server("x", 2.0, "silent"), ServerVerdict::Silent},
        {"unsynchronised", unsynchronised, ServerVerdict::Rejected},
        {"stratum 16", highStratum, ServerVerdict::Rejected},
        {"wrong origin", Server("x", 2.0, "wrong_origin"), ServerVerdict::Rejected},
        {"zero time", Server("x", 2.0, "zero_time"), ServerVerdict::Rejected},
    };
    for (const Case& c : cases) {
        // A new simulator and client for each case, so no result kept from the case before can
        // stand in for a fresh answer.
        BoardSim sim({}, {Server("a", 2.0), Server("b", 2.0), c.third});
        NtpClient client;
        const Reference reference = MeasureReference(client, ListOf(sim, {"a", "x", "b"}));
        ASSERT_EQ(reference.state, ReferenceState::Established) << c.name;
        EXPECT_TRUE(HoldsTheTruth(reference, 2000 * kMs)) << c.name;
        EXPECT_EQ(reference.agreeing, 2) << c.name;
        EXPECT_EQ(reference.servers[1].verdict, c.verdict) << c.name;
        EXPECT_FALSE(reference.servers[1].trueChimer) << c.name;
    }
}

TEST(NtpClient, NoTrustworthyReferenceWhenServersAreSilentOrDisagree) {
    {
        BoardSim sim({}, {Server("a", 0, "silent"), Server("b", 0, "silent"), Server("c", 0, "silent")});
        NtpClient client;
        const Reference reference = MeasureReference(client, ListOf(sim, {"a", "b", "c"}));
        EXPECT_EQ(reference.state, ReferenceState::Missing);
        EXPECT_FALSE(reference.Trusted());
        EXPECT_EQ(Cp1251ToUtf8(ReferenceProblem(reference)), "ни один из 3 серверов времени не дал пригодного ответа");
    }
    {
        // Two servers 9 s apart each agree only with themselves, so 1 of 2 is no majority. The
        // message counts those that answered, not those asked.
        BoardSim sim({}, {Server("a", 0), Server("b", 9.0)});
        NtpClient client;
        const Reference reference = MeasureReference(client, ListOf(sim, {"a", "b"}));
        EXPECT_EQ(reference.state, ReferenceState::Missing);
        EXPECT_EQ(Cp1251ToUtf8(ReferenceProblem(reference)), "серверы времени не согласны между собой (согласны 1 из 2 ответивших)");
    }
    {
        // All three agree, but on a time 2000 s away: agreement alone does not establish a
        // reference.
        BoardSim sim({}, {Server("a", 2000.0), Server("b", 2000.0), Server("c", 2000.0)});
        NtpClient client;
        EXPECT_EQ(MeasureReference(client, ListOf(sim, {"a", "b", "c"})).state, ReferenceState::TooFar);
    }
}

// An empty list is a valid choice, not a failure: the computer's clock is trusted as it stands,
// with offset 0. Compare Missing, where servers were listed but gave no reference.
TEST(NtpClient, NoServersMeansTheComputerClock) {
    NtpClient client;
    const Reference reference = MeasureReference(client, ParseNtpServers(""));
    EXPECT_EQ(reference.state, ReferenceState::ComputerClock);
    EXPECT_TRUE(reference.Trusted());
    EXPECT_EQ(reference.offset, 0);
}

TEST(NtpClient, AServerIsAskedOnceAndItsResultKeptWithItsAge) {
    BoardSim sim({}, {Server("a", 2.0)});
    NtpClient client;
    const NtpServerList list = ListOf(sim, {"a"});
    const std::vector<ServerResult> first = client.Measure(list.servers);
    ASSERT_EQ(first.at(0).verdict, ServerVerdict::Answered);
    // Asked again at once, even to ask again: never two packets within 2 s; the kept result serves.
    const std::vector<ServerResult> second = client.Measure(list.servers, true);
    ASSERT_EQ(second.at(0).verdict, ServerVerdict::Kept);
    // The kept result, run on from the steady clock, still holds the server's offset.
    EXPECT_LE(std::llabs(second[0].offset - 2000 * kMs), second[0].bound);
    // The kept result is older, and its bound may only grow with age.
    EXPECT_GE(second[0].bound, first[0].bound);
    // The simulator's own count proves that the second Measure sent nothing.
    EXPECT_EQ(sim.NtpRequests("a").size(), 1u);
}

// RATE only makes the client back off, while DENY and RSTR end its dealings with the server.
// Either way a second Measure, even one told to ask again, must leave each server at one request.
TEST(NtpClient, KissCodesBackOffOrStopTheServer) {
    SimNtpServer rate = Server("rate", 0, "kiss");
    rate.kissCode = "RATE";
    SimNtpServer deny = Server("deny", 0, "kiss");
    deny.kissCode = "DENY";
    SimNtpServer restricted = Server("rstr", 0, "kiss");
    restricted.kissCode = "RSTR";
    BoardSim sim({}, {rate, deny, restricted});
    NtpClient client;
    const NtpServerList list = ListOf(sim, {"rate", "deny", "rstr"});
    const std::vector<ServerResult> first = client.Measure(list.servers);
    EXPECT_EQ(first.at(0).verdict, ServerVerdict::BackingOff);
    EXPECT_EQ(first.at(1).verdict, ServerVerdict::Refused);
    EXPECT_EQ(first.at(2).verdict, ServerVerdict::Refused);
    // The notes are made from the server results alone, so a Reference filled by hand does,
    // without measuring again.
    Reference reference;
    reference.servers = first;
    const std::string notes = Cp1251ToUtf8(ServerNoteLines(reference));
    EXPECT_NE(notes.find("отказал в обслуживании (DENY): больше не опрашивается"), std::string::npos) << notes;
    EXPECT_NE(notes.find("просит реже обращаться (RATE)"), std::string::npos) << notes;
    // None of them is asked again.
    client.Measure(list.servers, true);
    for (const char* name : {"rate", "deny", "rstr"}) EXPECT_EQ(sim.NtpRequests(name).size(), 1u) << name;
}

TEST(NtpClient, ANameResolvesToItsAddressesAndAnUnknownOneToNone) {
    BoardSim sim({}, {Server("a", 1.0)});
    const std::string address = sim.NtpAddress("a");
    NtpClient client;
    // substr from the last colon keeps the colon and the port, so an address ending in ":123"
    // gives "localhost:123". The .invalid domain is reserved and never resolves.
    const std::vector<ServerResult> results =
        client.Measure(ParseNtpServers("localhost" + address.substr(address.rfind(':')) + " no-such-host.invalid").servers);
    // localhost may resolve to more than one address, each with its own result, so the count is a
    // minimum: at least one for it and one for the unknown name.
    ASSERT_GE(results.size(), 2u);
    bool answered = false;
    // One answer is enough, since the simulator need not listen on every address localhost has.
    for (const ServerResult& result : results) answered |= result.verdict == ServerVerdict::Answered;
    EXPECT_TRUE(answered);
    // The unknown name was listed last, so its result is the last however many addresses localhost
    // gave.
    EXPECT_EQ(results.back().verdict, ServerVerdict::Unresolved);
}

}  // namespace
