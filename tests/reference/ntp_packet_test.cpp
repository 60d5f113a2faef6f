#include "reference/ntp_packet.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr std::uint64_t kTransmit = 0x0123456789ABCDEFull;
// 2026-12-18 00:00:00 UTC, in µs on our clock and in NTP seconds.
constexpr Micros kNear = 1797552000LL * kMicrosPerSecond;
constexpr std::uint32_t kNearNtp = static_cast<std::uint32_t>(1797552000LL + 2208988800LL);

void PutUint32(NtpPacket& packet, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) packet[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// A good answer: server mode, version 4, stratum 2, our transmit time stamp as its origin, received
// 1.25 s and sent 1.5 s after kNear on its clock, root delay 10 ms, root dispersion 4 ms.
NtpPacket GoodAnswer() {
    NtpPacket packet{};
    packet[0] = 0 << 6 | 4 << 3 | 4;
    packet[1] = 2;
    PutUint32(packet, 4, 655);   // 10 ms in 16.16
    PutUint32(packet, 8, 262);   // 4 ms
    for (int i = 0; i < 8; ++i) packet[24 + i] = static_cast<unsigned char>(kTransmit >> (56 - 8 * i));
    PutUint32(packet, 32, kNearNtp + 1);
    PutUint32(packet, 36, 0x40000000u);  // .25
    PutUint32(packet, 40, kNearNtp + 1);
    PutUint32(packet, 44, 0x80000000u);  // .5
    return packet;
}

TEST(NtpPacket, RequestIsClientModeVersion4WithTheRandomTransmitTimeStamp) {
    const NtpPacket request = NtpRequest(kTransmit);
    EXPECT_EQ(request[0], 0x23);  // no leap warning, version 4, mode 3
    for (int i = 0; i < 40; ++i) EXPECT_EQ(request[i], i == 0 ? 0x23 : 0) << i;
    EXPECT_EQ(request[40], 0x01);
    EXPECT_EQ(request[47], 0xEF);
}

TEST(NtpPacket, GoodAnswerGivesItsTimeStampsAndRootFigures) {
    const NtpPacket packet = GoodAnswer();
    const NtpAnswer answer = ReadNtpAnswer(packet.data(), packet.size(), kTransmit, kNear);
    ASSERT_EQ(answer.rejection, NtpRejection::None);
    EXPECT_EQ(answer.stratum, 2);
    EXPECT_EQ(answer.received, kNear + 1250000);
    EXPECT_EQ(answer.transmitted, kNear + 1500000);
    EXPECT_NEAR(answer.rootDelay, 10000, 20);
    EXPECT_NEAR(answer.rootDispersion, 4000, 20);
}

TEST(NtpPacket, BadAnswersAreRejectedForTheirFault) {
    struct Case {
        const char* name;
        void (*spoil)(NtpPacket&);
        NtpRejection rejection;
    };
    const Case cases[] = {
        {"client mode", [](NtpPacket& p) { p[0] = 4 << 3 | 3; }, NtpRejection::Malformed},
        {"version 2", [](NtpPacket& p) { p[0] = 2 << 3 | 4; }, NtpRejection::Malformed},
        {"another origin", [](NtpPacket& p) { p[31] ^= 1; }, NtpRejection::WrongOrigin},
        {"kiss RATE", [](NtpPacket& p) { p[1] = 0; std::memcpy(&p[12], "RATE", 4); }, NtpRejection::Kiss},
        {"unsynchronised", [](NtpPacket& p) { p[0] = 3 << 6 | 4 << 3 | 4; }, NtpRejection::Unsynchronised},
        {"stratum 16", [](NtpPacket& p) { p[1] = 16; }, NtpRejection::BadStratum},
        {"zero transmit", [](NtpPacket& p) { std::memset(&p[40], 0, 8); }, NtpRejection::ZeroTime},
        {"zero receive", [](NtpPacket& p) { std::memset(&p[32], 0, 8); }, NtpRejection::ZeroTime},
        // A kiss or an unsynchronised answer to someone else's request is still not ours.
        {"kiss to another", [](NtpPacket& p) { p[1] = 0; p[24] ^= 1; }, NtpRejection::WrongOrigin},
    };
    for (const Case& c : cases) {
        NtpPacket packet = GoodAnswer();
        c.spoil(packet);
        EXPECT_EQ(ReadNtpAnswer(packet.data(), packet.size(), kTransmit, kNear).rejection, c.rejection) << c.name;
    }
    const NtpPacket packet = GoodAnswer();
    EXPECT_EQ(ReadNtpAnswer(packet.data(), 47, kTransmit, kNear).rejection, NtpRejection::Malformed);
    NtpPacket kiss = GoodAnswer();
    kiss[1] = 0;
    std::memcpy(&kiss[12], "DENY", 4);
    EXPECT_EQ(ReadNtpAnswer(kiss.data(), kiss.size(), kTransmit, kNear).kissCode, "DENY");
}

TEST(NtpPacket, TimeStampsPastTheEndOfTheFirstEraStayRight) {
    // 2036-02-07 06:28:16 UTC ends NTP's era 0: a second after it the time stamp reads 1.
    const Micros eraEnd = (4294967296LL - 2208988800LL) * kMicrosPerSecond;
    NtpPacket packet = GoodAnswer();
    PutUint32(packet, 32, 1);
    PutUint32(packet, 36, 0);
    PutUint32(packet, 40, 0xFFFFFFFFu);
    PutUint32(packet, 44, 0);
    const NtpAnswer answer = ReadNtpAnswer(packet.data(), packet.size(), kTransmit, eraEnd);
    EXPECT_EQ(answer.received, eraEnd + kMicrosPerSecond);
    EXPECT_EQ(answer.transmitted, eraEnd - kMicrosPerSecond);
}

TEST(NtpPacket, OffsetDelayAndBoundFromTheFourTimeStamps) {
    NtpAnswer answer;
    answer.received = 2'000'100;     // T2
    answer.transmitted = 2'000'300;  // T3
    answer.rootDelay = 4000;
    answer.rootDispersion = 1000;
    // Sent at 0, back at 1000 µs: 800 µs on the wire, the server 2 s ahead.
    const NtpSample sample = SampleOf(answer, 0, 1000);
    EXPECT_EQ(sample.offset, 1'999'700);
    EXPECT_EQ(sample.delay, 800);
    EXPECT_EQ(SampleBound(sample, answer, 0), 400 + 1000 + 2000 + kOwnPrecision);
    // An hour old, it grows by 15 ppm: 54 ms.
    EXPECT_EQ(SampleBound(sample, answer, 3600 * kMicrosPerSecond) - SampleBound(sample, answer, 0), 54000);
}

}  // namespace
