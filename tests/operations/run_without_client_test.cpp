// A run whose HTTP client cannot be made does nothing and shows nothing: no progress is started.
// Its own process, since libcurl takes its memory functions once per process.

#include "operations/runs.h"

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

TEST(RunWithoutClient, StartsNoProgressAndLogsNothing) {
    ASSERT_EQ(curl_global_init_mem(CURL_GLOBAL_DEFAULT, FailingMalloc, std::free, std::realloc, Duplicate,
                                   FailingCalloc),
              CURLE_OK);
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

}  // namespace
