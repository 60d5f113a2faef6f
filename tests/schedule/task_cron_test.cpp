// The task operations through the `crontab` command: against a stand-in keeping its table in a
// temporary folder and noting each call, and once against cron's own command on the user's
// real table, saved first and put back exactly.

#include "schedule/scheduled_task.h"

#include "schedule/cron_entry.h"
#include "store/program_directory.h"
#include "support/fake_crontab.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <sstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kRealCrontab = HOROLAN_REAL_CRONTAB;
const std::string kMarker = "# horolan task: Set Time";
const std::string kOther = "SHELL=/bin/sh\nMAILTO=\"\"\n# keep this comment  \n\n0 1 * * * /bin/true # 100\\%\n";

std::string Capture(const std::function<void()>& call) {
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    call();
    std::cout.rdbuf(old);
    return out.str();
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The task operations against a stand-in `crontab` keeping its table in a temporary folder.
class CrontabTest : public ::testing::Test {
protected:
    void Install(const std::string& text) { crontab.SetTable(text); }
    void RemoveCrontab() { crontab.RemoveTable(); }
    // The current crontab, or "<none>".
    std::string Current() const { return crontab.Table().value_or("<none>"); }
    std::string Calls() const { return crontab.Calls(); }

    FakeCrontab crontab;
};

TEST_F(CrontabTest, RegisteringTwiceLeavesOneTaskAndOtherLinesUntouched) {
    Install(kOther);

    EXPECT_EQ(Capture([] { CreateScheduledTask("06:00:00", 3); }), "");
    EXPECT_EQ(Capture([] { CreateScheduledTask("07:05:09", 2); }), "");

    const std::string now = Current();
    ASSERT_EQ(now.rfind(kOther, 0), 0u) << now;
    const std::string task = now.substr(kOther.size());
    EXPECT_EQ(Count(now, kMarker), 1u) << now;
    EXPECT_EQ(task.rfind(kMarker + "\n5 7 * * * ", 0), 0u) << task;
    EXPECT_NE(task.find("86400 \\% 2 ))"), std::string::npos) << task;
    EXPECT_NE(task.find("sleep 9 &&"), std::string::npos) << task;
    EXPECT_NE(task.find("'" + ExecutablePath() + "' start_task\n"), std::string::npos) << task;
    EXPECT_EQ(Count(task, "\n"), 2u);
    EXPECT_TRUE(IsScheduledTaskRegistered());

    EXPECT_EQ(Capture([] { DeleteScheduledTask(); }), "");
    EXPECT_EQ(Current(), kOther);
    EXPECT_FALSE(IsScheduledTaskRegistered());
}

TEST_F(CrontabTest, RegisteringWithoutCrontabCreatesOne) {
    RemoveCrontab();
    EXPECT_EQ(Capture([] { CreateScheduledTask("07:30:00", 1); }), "");
    EXPECT_EQ(Current().rfind(kMarker + "\n30 7 * * * ", 0), 0u) << Current();
    EXPECT_EQ(Calls(), "-l\n-\n");
}

TEST_F(CrontabTest, QueryIsExactAndCaseSensitive) {
    const std::string foreign = kOther + "# horolan task: set time\n0 7 * * * '/opt/horolan' start_task\n";
    Install(foreign);
    EXPECT_FALSE(IsScheduledTaskRegistered());
    DeleteScheduledTask();
    EXPECT_EQ(Current(), foreign);
    EXPECT_EQ(Calls(), "-l\n-l\n");
}

TEST_F(CrontabTest, DeletingMissingTaskWritesNothing) {
    for (bool hasCrontab : {true, false}) {
        SCOPED_TRACE(hasCrontab);
        if (hasCrontab) Install(kOther);
        else RemoveCrontab();
        const std::string before = Current();
        crontab.ForgetCalls();

        EXPECT_EQ(Capture([] { DeleteScheduledTask(); }), "");

        EXPECT_EQ(Current(), before);
        EXPECT_EQ(Calls(), "-l\n");
    }
}

TEST_F(CrontabTest, RefusedRequestChangesNothing) {
    Install(kOther);
    for (int days : {0, -1, 32768}) {
        SCOPED_TRACE(days);
        EXPECT_EQ(Capture([days] { CreateScheduledTask("07:00:00", days); }), "Task creation failed!\n");
    }
    EXPECT_EQ(Capture([] { CreateScheduledTask("7:00", 1); }), "Task creation failed!\n");
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(Current(), kOther);
}

TEST_F(CrontabTest, UnreadableCrontabIsLeftAlone) {
    Install(kOther);
    crontab.RunFirst("echo 'crontab: cannot open spool' >&2\nexit 1\n");

    EXPECT_EQ(Capture([] { CreateScheduledTask("07:00:00", 1); }), "4");
    EXPECT_EQ(Capture([] { DeleteScheduledTask(); }), "4");
    bool registered = true;
    EXPECT_EQ(Capture([&] { registered = IsScheduledTaskRegistered(); }), "");
    EXPECT_FALSE(registered);

    EXPECT_EQ(Calls(), "-l\n-l\n-l\n");
    EXPECT_EQ(Current(), kOther);
}

TEST_F(CrontabTest, FailedInstallIsReported) {
    Install(kOther);
    crontab.RunFirst("[ \"$1\" = - ] && exit 1\n");
    EXPECT_EQ(Capture([] { CreateScheduledTask("07:00:00", 1); }), "Task creation failed!\n");
    EXPECT_EQ(Current(), kOther);
}

// The one test of cron's own `crontab` command: it must accept the task's entry line, list it
// and take it out again, which the stand-in cannot tell. It works on the user's real table, so
// the fixture saves the table first and puts it back exactly (or removes it when the user had
// none), and holds a lock while it does, so that test runs of other build trees of the same
// user never edit the table at the same time.
class RealCrontabTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string lockPath = "/tmp/horolan-real-crontab-" + std::to_string(getuid()) + ".lock";
        lock_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock_, 0) << lockPath;
        ASSERT_EQ(flock(lock_, LOCK_EX), 0) << lockPath;
        ASSERT_TRUE(ReadRealTable(saved_)) << "cannot read the user's crontab: " << ReadWholeFile(dir / "err");
        if (saved_) WriteWholeFile(dir / "saved", *saved_);
        saveDone_ = true;

        // The program finds `crontab` on PATH: this one runs cron's own command.
        std::filesystem::create_directory(dir / "bin");
        WriteWholeFile(dir / "bin/crontab", "#!/bin/sh\nexec '" + kRealCrontab + "' \"$@\"\n");
        std::filesystem::permissions(dir / "bin/crontab", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "/usr/bin:/bin";
        setenv("PATH", (dir / "bin" + ":" + oldPath_).c_str(), 1);
    }

    void TearDown() override {
        if (!oldPath_.empty()) setenv("PATH", oldPath_.c_str(), 1);
        if (saveDone_) {
            if (saved_) Shell("'" + kRealCrontab + "' '" + (dir / "saved") + "'");
            else Shell("'" + kRealCrontab + "' -r 2> /dev/null");
            std::optional<std::string> now;
            EXPECT_TRUE(ReadRealTable(now) && now == saved_)
                << "the user's crontab was not put back; it was:\n" << saved_.value_or("<none>");
        }
        if (lock_ >= 0) close(lock_);
    }

    // The user's table as cron's command lists it, or nothing when the user has none; false
    // when it cannot be read.
    bool ReadRealTable(std::optional<std::string>& table) const {
        const int status = Shell("'" + kRealCrontab + "' -l > '" + (dir / "table") + "' 2> '" + (dir / "err") + "'");
        if (status == 0) {
            table = ReadWholeFile(dir / "table");
            return true;
        }
        table.reset();
        return status == 1 && ReadWholeFile(dir / "err").find("no crontab for") != std::string::npos;
    }

    static int Shell(const std::string& command) {
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TempDir dir;
    std::optional<std::string> saved_;

private:
    int lock_ = -1;
    bool saveDone_ = false;
    std::string oldPath_;
};

TEST_F(RealCrontabTest, CronsOwnCommandTakesTheTaskAndGivesItBack) {
    // Twelve hours away, so that a running cron daemon never starts the task meanwhile.
    const std::time_t later = std::time(nullptr) + 12 * 3600;
    std::tm local{};
    localtime_r(&later, &local);
    char startTime[16];
    std::snprintf(startTime, sizeof startTime, "%02d:%02d:00", local.tm_hour, local.tm_min);
    const std::string schedule = std::to_string(local.tm_min) + " " + std::to_string(local.tm_hour) + " * * * ";

    EXPECT_EQ(Capture([&] { CreateScheduledTask(startTime, 3); }), "");
    std::optional<std::string> now;
    ASSERT_TRUE(ReadRealTable(now));
    ASSERT_TRUE(now.has_value());
    const std::string others = RemoveCronTask(saved_.value_or(""));
    ASSERT_EQ(now->rfind(others, 0), 0u) << *now;
    EXPECT_EQ(now->substr(others.size()).rfind(kMarker + "\n" + schedule, 0), 0u) << *now;
    EXPECT_TRUE(IsScheduledTaskRegistered());

    EXPECT_EQ(Capture([] { DeleteScheduledTask(); }), "");
    ASSERT_TRUE(ReadRealTable(now));
    EXPECT_EQ(now.value_or(""), others);
    EXPECT_FALSE(IsScheduledTaskRegistered());
}

}  // namespace
