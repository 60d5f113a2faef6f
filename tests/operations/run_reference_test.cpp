// A run's reference while its passes read it: a step of the computer's clock is found, told in
// the log and never reaches the time boards get; the reference is measured again aside.
#include "operations/run_reference.h"
#include "store/cp1251.h"
#include "support/boardsim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

TEST(RunReference, AStepOfTheComputersClockIsToldAndTheReferenceMeasuredAgain) {
    std::vector<SimNtpServer> servers(3);
    for (int i = 0; i < 3; ++i) {
        servers[i].name = "ntp" + std::to_string(i + 1);
        servers[i].offset = 2.0;
    }
    BoardSim sim({}, servers);
    const std::string list = sim.NtpAddress("ntp1") + " " + sim.NtpAddress("ntp2") + " " + sim.NtpAddress("ntp3");
    // The computer's clock as the reference reads it: the real one, stepped by the test.
    std::atomic<Micros> step{0};
    NtpClient client;
    RunReference reference([&] { return ParseNtpServers(list); }, client, nullptr, nullptr,
                           [&] { return MicrosOf(std::chrono::system_clock::now()) + step.load(); });
    std::ostringstream log;
    ASSERT_TRUE(reference.Establish(RunKind::Unattended, log)) << Cp1251ToUtf8(log.str());
    log.str("");

    const Micros before = reference.Clock().Now();
    step = 5 * kMicrosPerSecond;  // 5 s forward, as a time service of the computer may do
    const Micros after = reference.Clock().Now();
    // The boards' time goes on as the steady clock does; measured again, the computer's clock is
    // 3 s ahead of the servers.
    EXPECT_GE(after, before);
    EXPECT_LT(after - before, 500 * kMicrosPerMillisecond);
    // Told once however often the clock is read.
    reference.Clock().Now();
    reference.WriteChanges(log);
    const std::string lines = Cp1251ToUtf8(log.str());
    EXPECT_EQ(lines.rfind("Часы компьютера переведены во время запуска на +5000 мс; узлы по-прежнему получают время "
                          "эталона\nЭталон измерен заново: 3 из 3 серверов; часы компьютера спешат на ",
                          0),
              0u)
        << lines;
    EXPECT_EQ(lines.find("переведены", lines.find("переведены") + 1), std::string::npos) << lines;
    // Nothing more to tell.
    log.str("");
    reference.WriteChanges(log);
    EXPECT_EQ(log.str(), "");
}

}  // namespace
