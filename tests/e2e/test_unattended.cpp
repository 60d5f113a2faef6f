// The real program started by the daily task ("start_task"), with and without a display.

#include "app/single_copy.h"
#include "history/history_store.h"
#include "history/history_text.h"
#include "store/cp1251.h"
#include "store/node_file.h"
#include "support/boardsim.h"
#include "support/clock_note.h"
#include "support/temp_dir.h"
#include "version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

namespace {

struct ProgramResult {
    int status = -1;
    std::string output;
    std::string errors;   // what the program wrote to standard error
};

class UnattendedRunTest : public testing::Test {
protected:
    void SetUp() override {
        // A portable installation of its own: the program keeps its files beside itself.
        std::filesystem::copy_file(HOROLAN_EXECUTABLE, dir / "horolan");
        std::filesystem::permissions(dir / "horolan", std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }

    void WriteBoards(const NodeList& list) { WriteNodeFile(dir / "data/data.ini", list); }

    // Runs the program with `arguments`; `environment` is put before it (e.g. "env -u DISPLAY").
    ProgramResult Run(const std::string& environment, const std::string& arguments) const {
        const std::string command = "cd '" + dir.path() + "' && " + environment + " XDG_CONFIG_HOME='" +
                                    (dir / "config") + "' timeout 120 ./horolan " + arguments + " 2>'" +
                                    (dir / "errors.txt") + "'";
        ProgramResult result;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
        const int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.errors = ReadWholeFile(dir / "errors.txt");
        result.output = WithoutClockNote(result.output);
        return result;
    }

    // The start of a command that runs as an account other than the test's: the account
    // "nobody" when the test runs as root (who may read every file), to which the installation
    // then belongs, all but the node file; nothing for any other account. The window's display
    // stays open to it.
    std::string AsAnotherUser() const {
        if (geteuid() != 0) return "";
        const passwd* nobody = getpwnam("nobody");
        if (!nobody) return "";
        std::filesystem::create_directories(dir / "home");
        std::string authority;
        if (const char* xauthority = std::getenv("XAUTHORITY")) {
            std::filesystem::copy_file(xauthority, dir / "Xauthority", std::filesystem::copy_options::overwrite_existing);
            authority = " XAUTHORITY='" + (dir / "Xauthority") + "'";
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            if (entry.path() != dir / "data/data.ini" && lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
                ADD_FAILURE() << "chown " << entry.path();
        }
        if (chown(dir.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) ADD_FAILURE() << "chown " << dir.path();
        return "setpriv --reuid=nobody --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups env HOME='" +
               (dir / "home") + "'" + authority + " ";
    }

    TempDir dir;
};

TEST_F(UnattendedRunTest, SynchronisesEveryBoardLeavesTheNodeFileAndEnds) {
    BoardSim sim({SimBoardOf("a", "none", 500), SimBoardOf("b", "none", -500), SimBoardOf("c", "none", 7200)});
    NodeList list;
    list.groups = {{"G1", {sim.Node("a"), sim.Node("b")}}, {"G2", {sim.Node("c")}}};
    WriteBoards(list);
    const std::string before = ReadWholeFile(dir / "data/data.ini");

    const ProgramResult result = Run("", "start_task");

    EXPECT_EQ(result.status, 0) << result.output;
    const long long now = std::time(nullptr);
    for (const char* name : {"a", "b", "c"}) {
        EXPECT_NEAR(sim.BoardState(name)["clock"].get<double>(), now, 3) << name;
        EXPECT_NEAR(sim.BoardState(name)["rtc"].get<double>(), now, 3) << name;
    }
    EXPECT_EQ(ReadWholeFile(dir / "data/data.ini"), before);
}

TEST_F(UnattendedRunTest, AnyArgumentsStartTheRunAndAFailedBoardSetsTheStatus) {
    BoardSim sim({SimBoardOf("a", "none", 500), SimBoardOf("off", "offline")});
    NodeList list;
    list.groups = {{"G", {sim.Node("a"), sim.Node("off")}}};
    WriteBoards(list);
    const ProgramResult result = Run("", "one two");
    EXPECT_EQ(result.status, 1);
    EXPECT_NEAR(sim.BoardState("a")["clock"].get<double>(), std::time(nullptr), 3);
}

// The toolkit removes options it takes for its own from the argument list; they are arguments
// all the same. A start with a display prints no toolkit warning (cron mails what a task prints).
TEST_F(UnattendedRunTest, ArgumentsTheToolkitTakesStillSelectTheRunAndNothingIsPrintedToErrors) {
    const struct {
        const char* environment;
        const char* arguments;
    } cases[] = {
        {"", "start_task"},
        {"", "--name=x"},
        {"", "--class=y"},
        {"env -u DISPLAY -u WAYLAND_DISPLAY", "--name=x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.environment) + " horolan " + c.arguments);
        BoardSim sim({SimBoardOf("a", "none", 500)});
        NodeList list;
        list.groups = {{"G", {sim.Node("a")}}};
        WriteBoards(list);
        const ProgramResult result = Run(c.environment, c.arguments);
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_NEAR(sim.BoardState("a")["clock"].get<double>(), std::time(nullptr), 3);
        EXPECT_EQ(result.errors, "");
    }
}

// The first things a user types: they print a text, contact no board, create no file and exit
// with 0, with a display and without one.
TEST_F(UnattendedRunTest, HelpAndVersionPrintTheirTextAndContactNoBoard) {
    BoardSim sim({SimBoardOf("a", "none", 500)});
    NodeList list;
    list.groups = {{"G", {sim.Node("a")}}};
    WriteBoards(list);
    const std::string before = ReadWholeFile(dir / "data/data.ini");
    const std::string kVersionLine = std::string("Horolan ") + kVersion + "\n";
    const struct {
        const char* arguments;
        const char* start;
    } cases[] = {
        {"--help", "Использование: horolan\n"}, {"-h", "Использование: horolan\n"},
        {"--version", kVersionLine.c_str()}, {"-V", kVersionLine.c_str()},
        {"-h start_task", "Использование: horolan\n"},
    };
    for (const char* environment : {"", "env -u DISPLAY -u WAYLAND_DISPLAY"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(environment) + " horolan " + c.arguments);
            const ProgramResult result = Run(environment, c.arguments);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.output.rfind(c.start, 0), 0u) << result.output;
            EXPECT_EQ(result.errors, "");
        }
    }
    const ProgramResult usage = Run("", "--help");
    EXPECT_NE(usage.output.find("start_task"), std::string::npos);
    EXPECT_NE(usage.output.find(dir / "data"), std::string::npos) << usage.output;
    EXPECT_NE(usage.output.find("man horolan"), std::string::npos);
    EXPECT_EQ(sim.Requests("a").size(), 0u);
    EXPECT_EQ(ReadWholeFile(dir / "data/data.ini"), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "data/history.db"));
}

// The monitoring check: a command line that holds the program's options anywhere never sets a
// board; "--status" reads the history the night left, as another folder's reader would, and
// the night rewrote the metrics file its settings name.
TEST_F(UnattendedRunTest, StatusReadsTheNightAndOptionsNeverSetABoard) {
    BoardSim sim({SimBoardOf("a", "none", 500), SimBoardOf("off", "offline")});
    NodeList list;
    list.groups = {{"\xD6\xE5\xF5", {sim.Node("a"), sim.Node("off")}}};  // "Цех"
    WriteBoards(list);
    std::filesystem::create_directories(dir / "metrics");
    WriteWholeFile(dir / "data/config.ini", "MetricsFile=" + (dir / "metrics/horolan.prom") + "\r\n");

    const struct {
        const char* arguments;
        int status;
        const char* start;  // of standard output
    } untouched[] = {
        {"--status", 3, "UNKNOWN - истории запусков ещё нет"},
        {"start_task --status", 3, "UNKNOWN - неизвестный аргумент «start_task»"},
        {"--status -w", 3, "UNKNOWN - после -w нет значения"},
        {"start_task -w 5", 2, ""},
        {"start_task --data /tmp", 2, ""},
    };
    for (const char* environment : {"", "env -u DISPLAY -u WAYLAND_DISPLAY"}) {
        for (const auto& c : untouched) {
            SCOPED_TRACE(std::string(environment) + " horolan " + c.arguments);
            const ProgramResult result = Run(environment, c.arguments);
            EXPECT_EQ(result.status, c.status);
            EXPECT_EQ(result.output.rfind(c.start, 0), 0u) << result.output;
        }
    }
    EXPECT_EQ(sim.Requests("a").size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "data/history.db"));

    // A night that set every board, then one that missed the board that is off.
    NodeList first;
    first.groups = {{"\xD6\xE5\xF5", {sim.Node("a")}}};
    WriteBoards(first);
    EXPECT_EQ(Run("env -u DISPLAY -u WAYLAND_DISPLAY", "start_task").status, 0);
    WriteBoards(list);
    EXPECT_EQ(Run("env -u DISPLAY -u WAYLAND_DISPLAY", "start_task").status, 1);

    const std::string data = dir / "data";
    const struct {
        std::string arguments;
        int status;
        const char* start;
    } night[] = {
        {"--status -c 3600", 1, "WARNING - автоматический запуск "},
        {"-w 1 --status --data '" + data + "' -c 3600", 0, "OK - автоматический запуск "},
        {"--status --critical=@0:3600 --warning=1", 2, "CRITICAL - автоматический запуск "},
        {"--status -w abc", 3, "UNKNOWN - неверный диапазон -w «abc»"},
        {"--status --data '" + (dir / "nowhere") + "'", 3, "UNKNOWN - истории запусков ещё нет"},
    };
    for (const auto& c : night) {
        SCOPED_TRACE("horolan " + c.arguments);
        const ProgramResult result = Run("", c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output.rfind(c.start, 0), 0u) << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
        EXPECT_EQ(result.errors, "");
    }
    // A monitoring agent's account that may read the history but not write in its folder.
    if (geteuid() == 0 && getpwnam("nobody")) {
        namespace fs = std::filesystem;
        for (const std::string& folder : {dir.path(), data}) fs::permissions(folder, fs::perms(0755));
        // The history readable by the agent; its WAL files, left by the readers before, are the
        // owner's alone, but hold nothing while no run is writing.
        fs::permissions(data + "/history.db", fs::perms(0644));
        const ProgramResult agent = Run("setpriv --reuid=nobody --regid=" + std::to_string(getpwnam("nobody")->pw_gid) +
                                            " --clear-groups env",
                                        "--status -c 3600 --data '" + data + "'");
        EXPECT_EQ(agent.status, 1) << agent.output << agent.errors;
        EXPECT_EQ(agent.output.rfind("WARNING - автоматический запуск ", 0), 0u) << agent.output;
    }
    const ProgramResult warning = Run("", "--status -c 3600");
    EXPECT_NE(warning.output.find(": установлено 1 из 2 | tried=2;;;0; set=1;;;0; failed=1;0;;0; last_success_age="),
              std::string::npos)
        << warning.output;

    const std::string metrics = ReadWholeFile(dir / "metrics/horolan.prom");
    EXPECT_NE(metrics.find("\nhorolan_last_run_boards{kind=\"unattended\",state=\"failed\"} 1\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("\nhorolan_last_run_group_boards{kind=\"unattended\",group=\"Цех\",state=\"set\"} 1\n"),
              std::string::npos)
        << metrics;
    EXPECT_NE(metrics.find("\nhorolan_last_run_success{kind=\"unattended\"} 0\n"), std::string::npos) << metrics;
    struct stat mode {};
    ASSERT_EQ(stat((dir / "metrics/horolan.prom").c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, 0644u);
    // The temporary file is gone; only the metrics file is left in its folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "metrics"), std::filesystem::directory_iterator()), 1);
}

TEST_F(UnattendedRunTest, WithoutADisplayTheRunLogsToStandardOutput) {
    BoardSim sim({SimBoardOf("a", "none", 500), SimBoardOf("off", "offline")});
    NodeParams a = sim.Node("a");
    a.name = "\xD8\xEA\xE0\xF4";  // "Шкаф" in Windows-1251
    NodeList list;
    list.groups = {{"\xD6\xE5\xF5", {a, sim.Node("off")}}};  // "Цех"
    WriteBoards(list);
    const std::string before = ReadWholeFile(dir / "data/data.ini");

    const ProgramResult result = Run("env -u DISPLAY -u WAYLAND_DISPLAY", "start_task");

    EXPECT_EQ(result.status, 1);
    const std::string off = sim.Address("off");
    EXPECT_EQ(result.output.substr(0, result.output.find("Время отправлено успешно\n")),
              "Группа Цех\nШкаф\nАвторизация прошла успешно\n");
    EXPECT_NE(result.output.find("Шкаф " + a.ip + "\nАвторизация прошла успешно\nЗапись в RTC прошла успешно!\n"),
              std::string::npos) << result.output;
    EXPECT_NE(result.output.find("off\nБлок недоступен\n\nУспешно синхронизированно 1 из 2 узлов\n"),
              std::string::npos) << result.output;
    EXPECT_NEAR(sim.BoardState("a")["rtc"].get<double>(), std::time(nullptr), 3);
    EXPECT_EQ(ReadWholeFile(dir / "data/data.ini"), before);
}

// Another copy's run over the same boards goes first: the daily task says it waits, contacts no
// board until that run has ended, and then runs as usual.
TEST_F(UnattendedRunTest, WithoutADisplayTheRunWaitsForAnotherCopysRunOverTheSameBoards) {
    BoardSim sim({SimBoardOf("a", "none", 500)});
    NodeList list;
    list.groups = {{"G", {sim.Node("a")}}};
    WriteBoards(list);
    std::unique_ptr<RunLock> otherRun = RunLock::TryTake(dir / "data");
    ASSERT_TRUE(otherRun);

    const std::string command = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" +
                                (dir / "config") + "' timeout 120 ./horolan start_task";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    char line[4096];
    ASSERT_TRUE(fgets(line, sizeof line, pipe));
    EXPECT_EQ(std::string(line), "Другая копия программы опрашивает узлы этого списка: ожидание её завершения "
                                 "(не дольше 5 мин)\n");
    EXPECT_TRUE(sim.Requests("a").empty()) << sim.Requests("a").dump();

    otherRun.reset();
    std::string rest;
    while (fgets(line, sizeof line, pipe)) rest += line;
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << rest;
    EXPECT_NE(rest.find("Успешно синхронизированно 1 из 1 узлов\n"), std::string::npos) << rest;
    EXPECT_NEAR(sim.BoardState("a")["clock"].get<double>(), std::time(nullptr), 3);
}

// A second start over the same board list opens no second window: it asks the first copy's
// window to the front and ends, and the first copy goes on.
TEST_F(UnattendedRunTest, ASecondInteractiveStartAsksTheFirstWindowForwardAndEnds) {
    WriteBoards(NodeList{});
    const pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        if (chdir(dir.path().c_str()) == 0) execl("./horolan", "horolan", static_cast<char*>(nullptr));
        _exit(127);
    }
    bool open = false;
    for (int i = 0; i < 1200 && !open && waitpid(first, nullptr, WNOHANG) == 0; ++i) {
        open = AskToBringWindowToFront(dir / "data");
        if (!open) usleep(50 * 1000);
    }
    ASSERT_TRUE(open) << "the first copy's window";

    const ProgramResult second = Run("", "");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.output, "");
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the first copy ended";
    kill(first, SIGTERM);
    waitpid(first, nullptr, 0);
}

// Desktops start programs with a soft limit of 1,024 open files. A synchronisation holds a
// connection and its client's descriptors for every board waiting for a second boundary, so a
// site of many hundreds of boards needs more: the program raises the soft limit, and where the
// hard limit is that low too, waits with fewer boards at once.
TEST_F(UnattendedRunTest, ASiteOfMoreBoardsThanTheUsualOpenFileLimitIsSynchronisedWhole) {
    std::vector<SimBoard> boards;
    NodeList list;
    list.groups.resize(1);
    for (int i = 0; i < 700; ++i) boards.push_back(SimBoardOf("b" + std::to_string(i), "none", 600));
    BoardSim sim(boards);
    for (const SimBoard& board : boards) list.groups[0].nodes.push_back(sim.Node(board.name));
    WriteBoards(list);

    for (const char* limit : {"ulimit -S -n 1024", "ulimit -n 1024"}) {
        SCOPED_TRACE(limit);
        const ProgramResult result = Run(std::string("env -u DISPLAY -u WAYLAND_DISPLAY sh -c '") + limit +
                                             " && exec env \"$0\" \"$@\"'",
                                         "start_task");
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.output.find("Успешно синхронизированно 700 из 700 узлов\n"), std::string::npos)
            << result.output.substr(result.output.size() - std::min<std::size_t>(result.output.size(), 2000));
    }
}

// A node file that exists but cannot be read fails the run: the log names it, nothing is
// synchronised, the file stays as it was and the history records a failed run. The user may not
// read a file that a run as another user left behind; a folder in its place is read by no one.
TEST_F(UnattendedRunTest, ANodeFileThatCannotBeReadFailsTheRunAndStaysAsItWas) {
    BoardSim sim({SimBoardOf("a", "none", 500)});
    NodeList list;
    list.groups = {{"G", {sim.Node("a")}}};
    const std::string nodeFile = dir / "data/data.ini";
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY";
    struct Case {
        const char* name;
        bool folder;
        bool display;
    };
    for (const Case& c : {Case{"not the user's", false, false}, Case{"not the user's, window", false, true},
                          Case{"folder", true, false}, Case{"folder, window", true, true}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "data");
        std::string user;
        if (c.folder) {
            std::filesystem::create_directories(nodeFile);
        } else {
            WriteBoards(list);
            chmod(nodeFile.c_str(), 0600);
            user = AsAnotherUser();
            if (geteuid() != 0) chmod(nodeFile.c_str(), 0);
        }
        const std::string before = c.folder ? std::string() : ReadWholeFile(nodeFile);

        const ProgramResult result = Run(user + (c.display ? "" : noDisplay), "start_task");

        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors, "");
        const std::string line = "Не удалось прочитать файл узлов " + nodeFile + ": " +
                                 (c.folder ? "Is a directory" : "Permission denied") + "\n";
        EXPECT_EQ(result.output, c.display ? "" : line);
        if (c.folder) {
            EXPECT_TRUE(std::filesystem::is_directory(nodeFile));
        } else {
            chmod(nodeFile.c_str(), 0600);
            EXPECT_EQ(ReadWholeFile(nodeFile), before);
        }
        EXPECT_GT(std::abs(sim.BoardState("a")["clock"].get<double>() - std::time(nullptr)), 400) << "the board was set";
        HistoryStore history(dir / "data/history.db", HistoryStore::Mode::ReadOnly);
        const std::optional<RunSummary> run = history.LastRun(RunKind::Unattended);
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(run->exitStatus, 1);
        EXPECT_EQ(Cp1251ToUtf8(history.RunLog(run->id)), line);
        EXPECT_EQ(RunResultText(*run), "не выполнен");
    }
}

// A daily task aimed at a folder without a node file must not look healthy: it fails.
TEST_F(UnattendedRunTest, WithoutBoardsFails) {
    const ProgramResult result = Run("env -u DISPLAY -u WAYLAND_DISPLAY", "start_task");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "Успешно синхронизированно 0 из 0 узлов\n"
                             "В списке узлов нет ни одного узла: синхронизировать нечего\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "data/data.ini"));
    HistoryStore history(dir / "data/history.db", HistoryStore::Mode::ReadOnly);
    const std::optional<RunSummary> run = history.LastRun(RunKind::Unattended);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->exitStatus, 1);
}

// The site's NTP servers say the time is 2 s ahead of the computer's clock: the boards are set to
// the servers' time, not the computer's, and the log says against what.
TEST_F(UnattendedRunTest, BoardsAreSetToTheTimeTheServersAgreeOn) {
    std::vector<SimBoard> boards;
    for (const char* name : {"a", "b", "c"}) {
        SimBoard board = SimBoardOf(name, "none", 300);
        board.reference = "ntp1";
        boards.push_back(board);
    }
    std::vector<SimNtpServer> servers(3);
    for (int i = 0; i < 3; ++i) {
        servers[i].name = "ntp" + std::to_string(i + 1);
        servers[i].offset = 2.0;
    }
    BoardSim sim(boards, servers);
    NodeList list;
    list.groups = {{"G", {sim.Node("a"), sim.Node("b"), sim.Node("c")}}};
    WriteBoards(list);
    WriteWholeFile(dir / "data/config.ini", "NtpServers=" + sim.NtpAddress("ntp1") + ", " + sim.NtpAddress("ntp2") +
                                                " " + sim.NtpAddress("ntp3") + "\r\n");

    const ProgramResult result = Run("env -u DISPLAY -u WAYLAND_DISPLAY", "start_task");

    EXPECT_EQ(result.status, 0) << result.output;
    std::smatch line;
    ASSERT_TRUE(std::regex_search(result.output, line,
                                  std::regex("^Эталон: 3 из 3 серверов; часы компьютера отстают на ([0-9]+) мс ± "
                                             "([0-9]+) мс\\n")))
        << result.output;
    // 2 s behind the servers, within the bound the line gives.
    EXPECT_LE(std::abs(std::stoi(line[1]) - 2000), std::stoi(line[2]) + 1) << line[0];
    // Against the servers' time each board is within its second; against the computer's it
    // would be two seconds off.
    for (const char* name : {"a", "b", "c"}) {
        const double offset = sim.BoardState(name)["offset"].get<double>();
        EXPECT_LT(std::abs(offset), 1.0) << name;
    }
    for (const SimNtpServer& server : servers) EXPECT_EQ(sim.NtpRequests(server.name).size(), 1u) << server.name;
}

// Every server silent: no board is set, the night is recorded as failed with the reason.
TEST_F(UnattendedRunTest, WithEveryServerSilentNoBoardIsSetAndTheNightFails) {
    std::vector<SimNtpServer> servers(3);
    for (int i = 0; i < 3; ++i) {
        servers[i].name = "ntp" + std::to_string(i + 1);
        servers[i].mode = "silent";
    }
    BoardSim sim({SimBoardOf("a", "none", 500)}, servers);
    NodeList list;
    list.groups = {{"G", {sim.Node("a")}}};
    WriteBoards(list);
    WriteWholeFile(dir / "data/config.ini", "Parallel=4\r\nNtpServers=" + sim.NtpAddress("ntp1") + " " +
                                                sim.NtpAddress("ntp2") + " " + sim.NtpAddress("ntp3") + "\r\n");

    const ProgramResult result = Run("env -u DISPLAY -u WAYLAND_DISPLAY", "start_task");

    EXPECT_EQ(result.status, 1);
    const std::string lines = "Эталон не установлен: ни один из 3 серверов времени не дал пригодного ответа\n"
                              "Узлы не устанавливаются: ни один из 3 серверов времени не дал пригодного ответа\n";
    EXPECT_EQ(result.output, lines);
    EXPECT_TRUE(sim.Requests("a").empty());
    HistoryStore history(dir / "data/history.db", HistoryStore::Mode::ReadOnly);
    const std::optional<RunSummary> run = history.LastRun(RunKind::Unattended);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->exitStatus, 1);
    EXPECT_EQ(Cp1251ToUtf8(history.RunLog(run->id)), lines);
}

}  // namespace
