// The task operations against the user's real crontab. The fixture saves the crontab first
// and puts it back afterwards; `crontab` is found through a logging wrapper on PATH, so a test
// sees which crontab calls were made.

#include "schedule/scheduled_task.h"

#include "store/program_directory.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <sys/wait.h>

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

class CrontabTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "/usr/bin:/bin";
        const int status = Shell(kRealCrontab + " -l > " + (dir / "saved") + " 2> " + (dir / "saved.err"));
        if (status != 0 && ReadWholeFile(dir / "saved.err").find("no crontab for") == std::string::npos)
            FAIL() << "cannot save the user's crontab: " << ReadWholeFile(dir / "saved.err");
        restore_ = status == 0 ? Restore::Install : Restore::Remove;

        std::filesystem::create_directory(dir / "bin");
        UseWrapper("exec " + kRealCrontab + " \"$@\"\n");
        setenv("PATH", (dir / "bin" + ":" + oldPath_).c_str(), 1);
    }

    void TearDown() override {
        setenv("PATH", oldPath_.c_str(), 1);
        if (restore_ == Restore::Install) Shell(kRealCrontab + " " + (dir / "saved"));
        if (restore_ == Restore::Remove) Shell(kRealCrontab + " -r 2> /dev/null");
    }

    static int Shell(const std::string& command) {
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The `crontab` found on PATH: logs its argument, then runs `body`.
    void UseWrapper(const std::string& body) {
        const std::string path = dir / "bin/crontab";
        WriteWholeFile(path, "#!/bin/sh\necho \"$1\" >> " + (dir / "calls") + "\n" + body);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    void Install(const std::string& text) {
        WriteWholeFile(dir / "new", text);
        ASSERT_EQ(Shell(kRealCrontab + " " + (dir / "new")), 0);
    }

    void RemoveCrontab() { Shell(kRealCrontab + " -r 2> /dev/null"); }

    // The current crontab, or "<none>".
    std::string Current() {
        if (Shell(kRealCrontab + " -l > " + (dir / "now") + " 2> /dev/null") != 0) return "<none>";
        return ReadWholeFile(dir / "now");
    }

    std::string Calls() { return ReadWholeFile(dir / "calls"); }

    TempDir dir;

private:
    enum class Restore { Nothing, Install, Remove };
    Restore restore_ = Restore::Nothing;
    std::string oldPath_;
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
        std::filesystem::remove(dir / "calls");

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
    UseWrapper("echo 'crontab: cannot open spool' >&2\nexit 1\n");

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
    UseWrapper("[ \"$1\" = - ] && exit 1\nexec " + kRealCrontab + " \"$@\"\n");
    EXPECT_EQ(Capture([] { CreateScheduledTask("07:00:00", 1); }), "Task creation failed!\n");
    EXPECT_EQ(Current(), kOther);
}

}  // namespace
