// The real program started by the daily task ("start_task"), with and without a display.

#include "store/node_file.h"
#include "support/boardsim.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sys/wait.h>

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
        return result;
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

TEST_F(UnattendedRunTest, ADirectoryInPlaceOfTheNodeFileIsAnEmptyList) {
    std::filesystem::create_directories(dir / "data/data.ini");
    for (const char* environment : {"env -u DISPLAY -u WAYLAND_DISPLAY", ""}) {
        SCOPED_TRACE(environment);
        const ProgramResult result = Run(environment, "start_task");
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(result.errors, "");
    }
    EXPECT_EQ(Run("env -u DISPLAY -u WAYLAND_DISPLAY", "start_task").output,
              "Успешно синхронизированно 0 из 0 узлов\n");
}

TEST_F(UnattendedRunTest, WithoutBoardsReportsNothingSet) {
    const ProgramResult result = Run("env -u DISPLAY -u WAYLAND_DISPLAY", "start_task");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "Успешно синхронизированно 0 из 0 узлов\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "data/data.ini"));
}

}  // namespace
