// The metrics file after real runs against the board simulator: written after each run, window
// or unattended, and replaced whole, so that a collector reading it meanwhile never meets half
// a file.

#include "history/history_store.h"
#include "history/metrics_text.h"
#include "operations/run_metrics.h"
#include "operations/run_sequence.h"
#include "store/cp1251.h"
#include "support/boardsim.h"
#include "support/run_fronts.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

namespace {

TEST(RunMetrics, EachRunRewritesTheFileAndAReaderNeverSeesHalfOfIt) {
    TempDir dir;
    const std::string history = dir / "history.db";
    const std::string metrics = dir / "horolan.prom";
    BoardSim sim({SimBoardOf("a", "none", 30), SimBoardOf("off", "offline")});
    NodeList list;
    list.groups = {{Cp1251("Цех"), {sim.Node("a"), sim.Node("off")}}};
    RunFront front = PlainRunFront(history);
    front.metrics.path = metrics;
    std::ostringstream log;

    RunBoards(RunKind::Unattended, list, log, front);
    const std::string afterNight = ReadWholeFile(metrics);
    EXPECT_NE(afterNight.find("\nhorolan_last_run_boards{kind=\"unattended\",state=\"set\"} 1\n"), std::string::npos)
        << afterNight;
    EXPECT_EQ(afterNight.find("kind=\"check\""), std::string::npos);
    RunBoards(RunKind::Check, list, log, front);
    const std::string afterCheck = ReadWholeFile(metrics);
    EXPECT_NE(afterCheck.find("\nhorolan_last_run_boards{kind=\"check\",state=\"checked\"} 1\n"), std::string::npos)
        << afterCheck;
    EXPECT_EQ(log.str().find(Cp1251("Файл метрик")), std::string::npos) << log.str();

    // Rewritten over and over while another thread reads it: every read is the whole text.
    HistoryStore store(history, HistoryStore::Mode::ReadOnly);
    const std::string expected = MetricsText(store, 0);
    ASSERT_EQ(afterCheck, expected);
    std::atomic<bool> done{false};
    int reads = 0;
    int partial = 0;
    std::thread reader([&] {
        while (!done) {
            ++reads;
            if (ReadWholeFile(metrics) != expected) ++partial;
        }
    });
    for (int i = 0; i < 200; ++i) WriteRunMetrics(history, front.metrics, log);
    done = true;
    reader.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(partial, 0);
    EXPECT_EQ(log.str().find(Cp1251("Файл метрик")), std::string::npos) << log.str();
}

}  // namespace
