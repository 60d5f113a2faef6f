// The daily task in the system's Task Scheduler, through its COM interface. Under Wine the
// scheduler keeps a registered task as a file in the system folder's Tasks folder (where
// Windows keeps it too), so that is where these tests look.
#include "schedule/scheduled_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

fs::path TaskFile() {
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    return fs::path(std::wstring(system, length)) / L"Tasks" / L"Set Time";
}

// What a call prints: the task functions report failures only on standard output.
class Output {
public:
    Output() : old_(std::cout.rdbuf(text_.rdbuf())) {}
    ~Output() { std::cout.rdbuf(old_); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    std::string Text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* old_;
};

}  // namespace

TEST(ScheduledTask, RegisteredReplacedAndDeleted) {
    {
        Output output;
        DeleteScheduledTask();
        EXPECT_EQ(output.Text(), "");
    }
    ASSERT_FALSE(fs::exists(TaskFile()));
    {
        Output output;
        CreateScheduledTask("06:30:00", 2);
        EXPECT_EQ(output.Text(), "");
    }
    EXPECT_TRUE(fs::exists(TaskFile()));
    // Wine keeps the registration info and the settings of the definition, not its trigger
    // and action: the author the program sets shows the definition came through.
    EXPECT_NE(ReadWholeFile(TaskFile().u8string()).find("<Author>Norvane</Author>"), std::string::npos);
    {
        // Registering again replaces the task of that name.
        Output output;
        CreateScheduledTask("07:45:00", 1);
        EXPECT_EQ(output.Text(), "");
    }
    EXPECT_TRUE(fs::exists(TaskFile()));
    {
        Output output;
        DeleteScheduledTask();
        DeleteScheduledTask();  // a missing task is no error
        EXPECT_EQ(output.Text(), "");
    }
    EXPECT_FALSE(fs::exists(TaskFile()));
}

TEST(ScheduledTask, DayIntervalOutsideTheTriggersRangeIsRefused) {
    for (const std::int32_t days : {0, -1, 32768}) {
        SCOPED_TRACE(days);
        Output output;
        CreateScheduledTask("06:30:00", days);
        EXPECT_EQ(output.Text(), "Task creation failed!\n");
        EXPECT_FALSE(fs::exists(TaskFile()));
    }
}
