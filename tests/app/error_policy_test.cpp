// The one answer to an error nothing nearer mended, as the unattended runs give it: its line in
// the log, once, and exit status 1.

#include "app/error_policy.h"
#include "store/cp1251.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(ProgramError, TheUnattendedRunLogsItOnceAndEndsWithStatusOne) {
    std::ostringstream log;
    EXPECT_EQ(ReportProgramError("std::bad_alloc", false, log, false), 1);
    EXPECT_EQ(Cp1251ToUtf8(log.str()), "Опрос прерван ошибкой программы: std::bad_alloc\n");
    // A run that the error ended has written the line already.
    std::ostringstream runLog;
    EXPECT_EQ(ReportProgramError("std::bad_alloc", true, runLog, false), 1);
    EXPECT_EQ(runLog.str(), "");
}

}  // namespace
