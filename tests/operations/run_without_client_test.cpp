// A run whose HTTP client cannot be made does nothing and shows nothing: no progress is started.
// Its own process, since libcurl takes its memory functions once per process.

#include "history/history_store.h"
#include "history/history_text.h"
#include "operations/run_sequence.h"
#include "operations/runs.h"
#include "support/run_fronts.h"
#include "support/temp_dir.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

bool failAllocations = false;

void* FailingCalloc(std::size_t count, std::size_t size) {
    return failAllocations ? nullptr : std::calloc(count, size);
}

void* FailingMalloc(std::size_t size) {
    return failAllocations ? nullptr : std::malloc(size);
}

char* Duplicate(const char* text) {
    return strdup(text);
}

class RunWithoutClient : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(curl_global_init_mem(CURL_GLOBAL_DEFAULT, FailingMalloc, std::free, std::realloc, Duplicate,
                                       FailingCalloc),
                  CURLE_OK);
    }
};

TEST_F(RunWithoutClient, StartsNoProgressAndLogsNothing) {
    failAllocations = true;
    NodeList list;
    list.groups = {{"G", {{"127.0.0.1:1", "b", "admin", "", "", "", ""}}}};
    int started = 0;
    const RunProgressStart start = [&] {
        ++started;
        return RunProgress();
    };
    std::ostringstream log;
    const bool checked = RunCheck(list, log, start, kDefaultParallel);
    const SyncCounts counts = RunSync(list, log, start, kDefaultParallel);
    failAllocations = false;

    EXPECT_FALSE(checked);
    EXPECT_EQ(counts.tried, 0);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(log.str(), "");
}

// The unattended run that could not start set none of its boards: it fails, and the history
// counts every board as tried and not set.
TEST_F(RunWithoutClient, TheUnattendedRunFailsWithEveryBoardNotSet) {
    TempDir dir;
    const std::string path = dir / "history.db";
    const RunFront front = PlainRunFront(path);
    NodeList list;
    list.groups = {{"G", {{"127.0.0.1:1", "a", "admin", "", "", "", ""}, {"127.0.0.1:1", "b", "admin", "", "", "", ""}}}};
    std::ostringstream log;
    failAllocations = true;
    const SyncCounts counts = RunBoards(RunKind::Unattended, list, log, front);
    failAllocations = false;

    EXPECT_EQ(UnattendedExitStatus(counts, list), 1);
    HistoryStore history(path, HistoryStore::Mode::ReadOnly);
    const std::optional<RunSummary> run = history.UnsettledUnattendedRun();
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->exitStatus, 1);
    EXPECT_EQ(RunResultText(*run), "0 из 2");
}

}  // namespace
