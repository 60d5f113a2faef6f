#include "schedule/cron_entry.h"

#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kMarker = "# horolan task: Set Time";

// What cron hands to /bin/sh: the line after the five time fields, with "\%" turned into '%'
// and the command ended at the first bare '%'.
std::string CronCommand(const std::string& line) {
    std::size_t at = 0;
    // Each step moves past the next single space: in "5 7 * * * cmd" the fifth step leaves at on
    // index 10, the c. Doubled spaces between the fields would stop it too early.
    for (int field = 0; field < 5; ++field) at = line.find(' ', at) + 1;
    std::string command;
    bool escaped = false;
    for (std::size_t i = at; i < line.size(); ++i) {
        const char c = line[i];
        if (escaped) {
            // The backslash is already in command, so the percent sign overwrites it; before any
            // other character it stays and the character follows it. After two backslashes a
            // percent sign counts as bare and ends the command.
            if (c == '%') command.back() = '%';
            else command += c;
            escaped = false;
            continue;
        }
        if (c == '%') break;
        command += c;
        escaped = c == '\\';
    }
    return command;
}

void WriteScript(const std::string& path, const std::string& text) {
    WriteWholeFile(path, "#!/bin/sh\n" + text);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Runs entry lines the way cron does, with `date +%F` answering a chosen "today", `sleep`
// recording its argument and the program a script in a folder with an awkward name.
class CronRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "bin");
        // Only the one-argument call for today's date is faked. Calls with other arguments reach
        // the real date, so the day arithmetic of the entry is carried out for real.
        WriteScript(dir / "bin/date",
                    "if [ \"$#\" = 1 ] && [ \"$1\" = +%F ]; then echo \"$FAKE_TODAY\"; exit 0; fi\n"
                    "exec /bin/date \"$@\"\n");
        WriteScript(dir / "bin/sleep", "echo \"$1\" > \"$RECORD/slept\"\n");
        std::filesystem::create_directories(programDir);
        // The args file doubles as the sign that the program ran. The expansions print unset only
        // for a missing variable, so one that is set but empty stays distinguishable.
        WriteScript(program,
                    "printf '%s\\n' \"$@\" > \"$RECORD/args\"\n"
                    "printf '%s|%s|%s\\n' \"${DISPLAY-unset}\" \"${XAUTHORITY-unset}\" "
                    "\"${DBUS_SESSION_BUS_ADDRESS-unset}\" > \"$RECORD/env\"\n"
                    "printf '%s\\n' \"${XDG_CONFIG_HOME-unset}\" > \"$RECORD/config\"\n");
    }

    CronTaskRequest Request(const std::string& time, int days, const std::string& date) const {
        CronTaskRequest request;
        request.executable = program;
        request.startTime = time;
        request.dayInterval = days;
        request.registrationDate = date;
        return request;
    }

    // True when the program was started. `shell` is the SHELL of the crontab.
    bool Run(const std::string& line, const std::string& today, const std::string& tz = "UTC",
             std::string shell = "/bin/sh") {
        // A file left by an earlier call would count as a start. The env and config files are not
        // cleared, so they describe this call only if it returns true.
        std::filesystem::remove(dir / "args");
        const std::string command = CronCommand(line);
        // This is the whole environment handed to the child: nothing is inherited from the test
        // process, so the DISPLAY of a desktop session cannot leak into the result. The bin folder
        // comes first on PATH, ahead of the real date and sleep.
        std::vector<std::string> env = {"PATH=" + dir / "bin" + ":/usr/bin:/bin", "TZ=" + tz,
                                        "FAKE_TODAY=" + today, "RECORD=" + dir.path(),
                                        "XDG_RUNTIME_DIR=" + runtimeDir};
        // The open below does not truncate, so the tail of a longer earlier output would remain.
        std::filesystem::remove(dir / "output");
        const std::string outputFile = dir / "output";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT, 0600);
        // Actions are carried out in the order added: standard output must already point at the
        // file when standard error is made a copy of it.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<char*> envp;
        for (auto& item : env) envp.push_back(item.data());
        envp.push_back(nullptr);
        std::string c = "-c";
        std::string commandCopy = command;
        char* argv[] = {shell.data(), c.data(), commandCopy.data(), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, shell.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        waitpid(pid, &status, 0);
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return std::filesystem::exists(dir / "args");
    }

    // Must come first: members are initialised in order of declaration, and the paths below are
    // built from this one.
    TempDir dir;
    // The user's runtime folder as the entry finds it (XDG_RUNTIME_DIR); no bus in it at first.
    const std::string runtimeDir = dir / "runtime";
    int exitStatus = -1;  // of the last Run
    // Holds what the shell or cron treats specially: spaces, an apostrophe, percent signs, a
    // backslash before one, double quotes. Each start in these tests thus also checks the quoting.
    const std::string programDir = dir / "my dir's 100% \\%x \"q\"";
    const std::string program = programDir + "/horolan";
};

// Cron knows only minutes, so the seconds become a sleep before the start: 07:05:09 gives the
// fields 5 7 and sleep 9, with leading zeros dropped.
TEST_F(CronRun, StartsProgramWithStartTaskAtChosenTime) {
    struct Case {
        std::string time, fields, slept;
    };
    for (const Case& c : {Case{"07:05:09", "5 7 * * * ", "9"}, Case{"23:59:59", "59 23 * * * ", "59"},
                          Case{"00:00:00", "0 0 * * * ", "0"}}) {
        SCOPED_TRACE(c.time);
        const auto line = BuildCronEntry(Request(c.time, 1, "2024-03-05"));
        ASSERT_TRUE(line);
        EXPECT_EQ(line->rfind(c.fields, 0), 0u) << *line;
        EXPECT_EQ(line->find('\n'), std::string::npos);
        ASSERT_TRUE(Run(*line, "2024-03-05"));
        EXPECT_EQ(ReadWholeFile(dir / "args"), "start_task\n");
        EXPECT_EQ(ReadWholeFile(dir / "slept"), c.slept + "\n");
    }
}

TEST_F(CronRun, HandsCapturedEnvironmentToProgram) {
    CronTaskRequest request = Request("07:00:00", 1, "2024-03-05");
    request.environment = {{"DISPLAY", ":0"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/it's 50%"}};
    // XAUTHORITY was not captured and must stay missing, not arrive as empty. No bus exists in the
    // runtime folder here, so the captured address is passed through.
    ASSERT_TRUE(Run(*BuildCronEntry(request), "2024-03-05"));
    EXPECT_EQ(ReadWholeFile(dir / "env"), ":0|unset|unix:path=/run/it's 50%\n");
}

// The bus of the user's session is the one in the runtime folder when the task runs; none there,
// the program gets none (a captured one is kept), never a bus of the registering session.
TEST_F(CronRun, FindsTheSessionBusWhenItRuns) {
    CronTaskRequest request = Request("07:00:00", 1, "2024-03-05");
    const std::string line = *BuildCronEntry(request);
    ASSERT_TRUE(Run(line, "2024-03-05"));
    EXPECT_EQ(ReadWholeFile(dir / "env"), "unset|unset|unset\n");

    std::filesystem::create_directories(runtimeDir);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string bus = runtimeDir + "/bus";
    ASSERT_LT(bus.size(), sizeof address.sun_path);
    bus.copy(address.sun_path, bus.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Once without a captured address and once with an outdated one: the socket found at run time
    // must win both times.
    for (const auto& environment : std::vector<std::vector<std::pair<std::string, std::string>>>{
             {}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/dbus-stale"}}}) {
        request.environment = environment;
        ASSERT_TRUE(Run(*BuildCronEntry(request), "2024-03-05"));
        EXPECT_EQ(ReadWholeFile(dir / "env"), "unset|unset|unix:path=" + bus + "\n");
    }
    close(listener);
}

// After the program is removed (the package purged) the entry still fires, and does nothing:
// no output for cron to mail, no failure.
TEST_F(CronRun, DoesNothingQuietlyOnceTheProgramIsGone) {
    CronTaskRequest request = Request("07:00:00", 1, "2024-03-05");
    request.environment = {{"DISPLAY", ":0"}};
    const std::string line = *BuildCronEntry(request);
    std::filesystem::remove(program);
    for (const char* shell : {"/bin/sh", "/usr/bin/tcsh"}) {
        SCOPED_TRACE(shell);
        EXPECT_FALSE(Run(line, "2024-03-05", "UTC", shell));
        EXPECT_EQ(exitStatus, 0);
        EXPECT_EQ(ReadWholeFile(dir / "output"), "");
        EXPECT_FALSE(std::filesystem::exists(dir / "slept"));
    }
}

// The guard needs a POSIX shell; the crontab's SHELL may be another one.
TEST_F(CronRun, RunsTheSameUnderAnotherShellOfTheCrontab) {
    CronTaskRequest request = Request("07:00:00", 2, "2024-03-05");
    request.environment = {{"DISPLAY", ":0"}, {"XDG_CONFIG_HOME", "/home/u/my 100% 'conf'"}};
    const std::string line = *BuildCronEntry(request);
    for (const char* shell : {"/bin/sh", "/bin/bash", "/usr/bin/tcsh"}) {
        SCOPED_TRACE(shell);
        // One day after registration is off the two-day interval and the next day is on it, so
        // both outcomes of the guard are seen in each shell.
        EXPECT_FALSE(Run(line, "2024-03-06", "UTC", shell));
        ASSERT_TRUE(Run(line, "2024-03-07", "UTC", shell));
        EXPECT_EQ(ReadWholeFile(dir / "args"), "start_task\n");
        EXPECT_EQ(ReadWholeFile(dir / "env"), ":0|unset|unset\n");
        EXPECT_EQ(ReadWholeFile(dir / "config"), "/home/u/my 100% 'conf'\n");
    }
}

TEST_F(CronRun, RunsOnlyEveryNthLocalCalendarDay) {
    struct Case {
        const char* registered;
        const char* today;
        int days;
        const char* tz;
        bool runs;
    };
    // The count is of calendar days, not of elapsed hours: from 30 March to 1 April in Berlin only
    // 47 hours pass, which divided by 24 would give 1 and skip a due run, while the dates are 2
    // apart and leave no remainder. From 1 January 2024 to 1 January 2025 it is 366 days because
    // of the leap day, so an interval of 366 runs and 32767 does not.
    const Case cases[] = {
        {"2024-03-05", "2024-03-05", 5, "UTC", true},  // the registration day itself
        {"2024-03-05", "2024-03-09", 2, "UTC", true},
        {"2024-03-05", "2024-03-08", 2, "UTC", false},
        {"2024-01-31", "2024-02-02", 2, "UTC", true},  // month end
        {"2024-01-31", "2024-02-02", 3, "UTC", false},
        {"2024-02-28", "2024-03-01", 2, "UTC", true},  // leap day in between
        {"2023-02-28", "2023-03-01", 2, "UTC", false},
        {"2024-12-30", "2025-01-02", 3, "UTC", true},  // year end
        {"2024-12-30", "2025-01-02", 2, "UTC", false},
        {"2024-03-30", "2024-04-01", 2, "Europe/Berlin", true},  // clocks go forward on 31 March
        {"2024-03-31", "2024-04-01", 2, "Europe/Berlin", false},
        {"2024-10-26", "2024-10-28", 2, "Europe/Berlin", true},  // clocks go back on 27 October
        {"2024-10-27", "2024-10-28", 1, "Europe/Berlin", true},
        {"2024-01-01", "2025-01-01", 366, "Europe/Berlin", true},
        {"2024-01-01", "2025-01-01", 32767, "UTC", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.registered) + " -> " + c.today + " every " + std::to_string(c.days) +
                     " in " + c.tz);
        const auto line = BuildCronEntry(Request("07:00:00", c.days, c.registered));
        ASSERT_TRUE(line);
        EXPECT_EQ(Run(*line, c.today, c.tz), c.runs);
    }
}

// The schedule of our entry read back, from the lines this version writes and the earlier form
// without the guards; another entry after our marker, or none, tells nothing.
TEST(ReadCronTaskSchedule, ReadsBackTheTimeAndIntervalOfOurEntry) {
    CronTaskRequest request;
    request.executable = "/usr/bin/horolan";
    request.registrationDate = "2024-03-05";
    request.environment = {{"DISPLAY", ":0"}};
    for (const auto& [time, days] : std::vector<std::pair<std::string, int>>{
             {"06:15:00", 1}, {"23:59:59", 100}, {"00:00:07", 32767}}) {
        SCOPED_TRACE(time);
        request.startTime = time;
        request.dayInterval = days;
        const std::string crontab = "MAILTO=x\n" + kMarker + "\n" + *BuildCronEntry(request) + "\n";
        const std::optional<TaskSchedule> schedule = ReadCronTaskSchedule(crontab);
        ASSERT_TRUE(schedule.has_value());
        // The entry holds no ready-made time, so it must be put together again: the fields 0 0 and
        // sleep 7 become 00:00:07.
        EXPECT_EQ(schedule->startTime, time);
        EXPECT_EQ(schedule->dayInterval, days);
    }
    // The values to recover are spread over the line: 15 and 6 in the fields, 9 after sleep and 2
    // after the escaped percent sign.
    const std::string earlierForm =
        "15 6 * * * /usr/bin/env 'DISPLAY=:0' /bin/sh -c '[ $(( ( $(date -u -d \"$(date +\\%F)\" +\\%s) - "
        "$(date -u -d 2024-03-05 +\\%s) ) / 86400 \\% 2 )) -eq 0 ] && sleep 9 && exec \"$0\" \"$@\"' "
        "'/usr/bin/horolan' start_task";
    const std::optional<TaskSchedule> earlier = ReadCronTaskSchedule(kMarker + "\n" + earlierForm + "\n");
    ASSERT_TRUE(earlier.has_value());
    EXPECT_EQ(earlier->startTime, "06:15:09");
    EXPECT_EQ(earlier->dayInterval, 2);
    EXPECT_FALSE(ReadCronTaskSchedule(kMarker + "\n0 7 * * * /opt/other start_task\n").has_value());
    EXPECT_FALSE(ReadCronTaskSchedule(earlierForm + "\n").has_value());
}

TEST(BuildCronEntry, RefusesWhatCannotBeScheduled) {
    struct Case {
        const char* name;
        CronTaskRequest request;
    };
    const CronTaskRequest good{"/opt/horolan/horolan", "07:30:00", 1, "2024-03-05", {}};
    // The unchanged request must pass, or the refusals below would prove nothing, as each case
    // spoils just one field of it.
    ASSERT_TRUE(BuildCronEntry(good));
    std::vector<Case> cases;
    for (const char* time : {"7:30:00", "24:00:00", "07:60:00", "07:30:60", "07:30:0x", "07-30-00", ""}) {
        cases.push_back({time, good});
        cases.back().request.startTime = time;
    }
    for (int days : {0, -1, 32768}) {
        cases.push_back({"days", good});
        cases.back().request.dayInterval = days;
    }
    cases.push_back({"date", good});
    cases.back().request.registrationDate = "2024-3-5";
    cases.push_back({"newline in path", good});
    // Written into the crontab, the text after the line end would become an entry of its own and
    // be run by cron. The same holds for the environment value further down.
    cases.back().request.executable = "/opt/x\n* * * * * rm -rf ~";
    cases.push_back({"empty path", good});
    cases.back().request.executable = "";
    cases.push_back({"newline in environment", good});
    cases.back().request.environment = {{"DISPLAY", ":0\n* * * * * id"}};
    for (const Case& c : cases) EXPECT_FALSE(BuildCronEntry(c.request)) << c.name;
}

TEST(CapturedSessionEnvironment, TakesOnlyTheVariablesThatAreSet) {
    const char* names[] = {"DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("DISPLAY", ":7", 1);
    unsetenv("XAUTHORITY");
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/x", 1);
    setenv("XDG_CONFIG_HOME", "/home/u/conf", 1);
    setenv("XDG_DATA_HOME", "/home/u/data", 1);

    const auto captured = CapturedSessionEnvironment();

    // The environment belongs to the whole process, so it is put back for later tests. An empty
    // optional marks a variable that was not set, which is not the same as one set to empty.
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
        else unsetenv(names[i]);
    }
    // The session's bus address is gone after its logout: the entry finds the bus when it runs.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"DISPLAY", ":7"}, {"XDG_CONFIG_HOME", "/home/u/conf"}, {"XDG_DATA_HOME", "/home/u/data"}};
    EXPECT_EQ(captured, expected);
}

const std::string kEntry = "0 7 * * * [ guard ] && sleep 0 && '/opt/horolan' start_task";
const std::string kOther = "SHELL=/bin/sh\n# keep me\n\n0 1 * * * /bin/true\n";

// A task is the exact marker line with our entry on the next line; either alone is no task. The
// last line may lack its line end.
TEST(CronTaskText, FindsOnlyOurExactMarkerWithItsEntry) {
    struct Case {
        const char* name;
        std::string crontab;
        bool found;
    };
    const Case cases[] = {
        {"ours", kOther + kMarker + "\n" + kEntry + "\n", true},
        {"ours without final line end", kMarker + "\n" + kEntry, true},
        {"other letter case", kOther + "# horolan task: set time\n" + kEntry + "\n", false},
        {"marker with CR", kMarker + "\r\n" + kEntry + "\n", false},
        {"marker with trailing text", kMarker + " 2\n" + kEntry + "\n", false},
        {"marker without entry", kOther + kMarker + "\n", false},
        {"entry without marker", kOther + kEntry + "\n", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(HasCronTask(c.crontab), c.found) << c.name;
}

// All tasks are removed, not just the first. A marker whose next line is not our entry is deleted
// alone, so the SHELL line beneath it survives. An entry under a marker in other letter case is
// left with it.
TEST(CronTaskText, RemovalKeepsEveryOtherByte) {
    struct Case {
        const char* name;
        std::string before, after;
    };
    const std::string foreign = "# horolan task: set time\n" + kEntry + "\n";
    const Case cases[] = {
        {"task in the middle", "A=1\n" + kMarker + "\n" + kEntry + "\n" + kOther, "A=1\n" + kOther},
        {"two tasks", kMarker + "\n" + kEntry + "\n" + kOther + kMarker + "\n" + kEntry + "\n", kOther},
        {"foreign marker kept", kOther + foreign, kOther + foreign},
        {"orphan marker goes, next line stays", kMarker + "\n" + kOther, kOther},
        {"no task", kOther, kOther},
    };
    for (const Case& c : cases) EXPECT_EQ(RemoveCronTask(c.before), c.after) << c.name;
}

// The old task is removed and the new one appended at the end, so repeated calls do not pile up
// tasks.
TEST(CronTaskText, AddingReplacesEarlierTask) {
    const std::string once = AddCronTask(kOther, kEntry);
    EXPECT_EQ(once, kOther + kMarker + "\n" + kEntry + "\n");
    const std::string newer = "5 8 * * * [ guard ] && sleep 1 && '/opt/horolan' start_task";
    EXPECT_EQ(AddCronTask(once, newer), kOther + kMarker + "\n" + newer + "\n");
    // A last line without a line end gets one first; otherwise the marker would be glued to A=1
    // and no longer be a line of its own.
    EXPECT_EQ(AddCronTask("A=1", kEntry), "A=1\n" + kMarker + "\n" + kEntry + "\n");
}

}  // namespace
