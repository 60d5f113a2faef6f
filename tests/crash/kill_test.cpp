// Crash safety: a process that saves the node file or the settings file in a loop is killed
// with SIGKILL at many varied moments. After every kill the file must hold exactly one whole
// version (the first one or either of the two the loop writes), never a mix, a truncated file
// or no file. Temporary files a kill leaves behind are counted and removed.

#include "crash_lists.h"
#include "history/history_store.h"
#include "store/map_import.h"
#include "store/map_text.h"
#include "store/node_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum class State { Initial, A, B, Other };

const char* StateName(State state) {
    switch (state) {
    case State::Initial: return "initial";
    case State::A: return "A";
    case State::B: return "B";
    default: return "other";
    }
}

// A running save loop, its standard output on a pipe.
class SaveLoop {
public:
    explicit SaveLoop(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(HOROLAN_SAVE_LOOP));
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(HOROLAN_SAVE_LOOP, argv.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~SaveLoop() {
        if (pid_ > 0) Kill();
        close(out_);
    }
    SaveLoop(const SaveLoop&) = delete;
    SaveLoop& operator=(const SaveLoop&) = delete;

    // Waits for the loop to be ready; false when it ended first.
    bool WaitReady() {
        char c = 0;
        ssize_t n;
        while ((n = read(out_, &c, 1)) < 0 && errno == EINTR) {}
        return n == 1 && c == 'R';
    }

    // Waits until `saves` saves have completed; false when the loop ended first.
    bool WaitSaves(int saves) {
        char c = 0;
        while (saves > 0) {
            const ssize_t n = read(out_, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n != 1) return false;
            saves -= c == '.';
        }
        return true;
    }

    // Kills the loop; true when SIGKILL is what ended it (it did not stop on its own).
    bool Kill() {
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // Saves completed so far; call after Kill.
    int CompletedSaves() {
        int saves = 0;
        char buffer[4096];
        ssize_t n;
        while ((n = read(out_, buffer, sizeof buffer)) > 0) {
            for (ssize_t i = 0; i < n; ++i) saves += buffer[i] == '.';
        }
        return saves;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

struct KillReport {
    std::map<State, int> states;
    int kills = 0;
    int killsBeforeFirstSave = 0;
    int tempFilesLeft = 0;
};

class KillTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.path() + "/config");
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        std::filesystem::create_directories(DataDir());
    }

    std::string DataDir() const { return dir_ / "data"; }

    // Time from ready to the end of the third save, the first one being slower (a fresh
    // process), so that the kills can be spread over the first few saves.
    std::chrono::microseconds ThreeSaves(const std::vector<std::string>& args) {
        std::chrono::microseconds longest(0);
        for (int run = 0; run < 3; ++run) {
            SaveLoop loop(args);
            EXPECT_TRUE(loop.WaitReady());
            const auto start = std::chrono::steady_clock::now();
            EXPECT_TRUE(loop.WaitSaves(3));
            longest = std::max(longest, std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::steady_clock::now() - start));
            EXPECT_TRUE(loop.Kill());
        }
        return longest;
    }

    // Kills the loop `kills` times at random moments within its first three saves and
    // classifies the file after each kill. `mainFile` is the one name in the data folder that
    // is not a leftover; leftovers must start with one of `tempPrefixes`.
    KillReport RunKills(const std::vector<std::string>& args, int kills, const std::string& mainFile,
                        const std::vector<std::string>& tempPrefixes,
                        const std::function<State()>& classify) {
        const auto span = ThreeSaves(args);
        const unsigned seed = std::random_device()();
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        std::uniform_int_distribution<long> delay(0, std::max<long>(span.count(), 1000));

        KillReport report;
        for (int i = 0; i < kills; ++i) {
            SaveLoop loop(args);
            if (!loop.WaitReady()) {
                ADD_FAILURE() << "the save loop did not start";
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
            EXPECT_TRUE(loop.Kill()) << "the save loop ended on its own";
            ++report.kills;
            if (loop.CompletedSaves() == 0) ++report.killsBeforeFirstSave;

            const State state = classify();
            ++report.states[state];
            EXPECT_NE(state, State::Other) << "after kill " << i;
            for (const auto& entry : std::filesystem::directory_iterator(DataDir())) {
                const std::string name = entry.path().filename().string();
                if (name == mainFile) continue;
                bool isTemp = false;
                for (const std::string& prefix : tempPrefixes) isTemp = isTemp || name.rfind(prefix, 0) == 0;
                EXPECT_TRUE(isTemp) << "unexpected file " << name;
                ++report.tempFilesLeft;
                std::filesystem::remove(entry.path());
            }
            if (state == State::Other) break;
        }
        std::cout << "three saves in " << span.count() << " us; " << report.kills << " kills ("
                  << report.killsBeforeFirstSave << " before the first save completed):";
        for (const auto& [state, count] : report.states) std::cout << " " << StateName(state) << " " << count;
        std::cout << "; temporary files left by kills: " << report.tempFilesLeft << "\n";
        return report;
    }

    TempDir dir_;
};

// Some kills land before the loop's first save ends and some after several: the states seen
// must include both versions the loop writes.
void ExpectBothVersionsSeen(const KillReport& report) {
    EXPECT_GT(report.states.count(State::A) ? report.states.at(State::A) : 0, 0);
    EXPECT_GT(report.states.count(State::B) ? report.states.at(State::B) : 0, 0);
}

TEST_F(KillTest, NodeFileIsAlwaysOneWholeList) {
    const std::string file = DataDir() + "/data.ini";
    const NodeList initial = MakeBoardList('A', 100);
    const NodeList a = MakeBoardList('A', 2000);
    const NodeList b = MakeBoardList('B', 2000);
    WriteNodeFile(file, initial);

    const KillReport report = RunKills({"nodes", file}, 250, "data.ini", {"data.ini.tmp-"}, [&] {
        const NodeList loaded = ReadNodeFile(file);
        if (loaded == a) return State::A;
        if (loaded == b) return State::B;
        return loaded == initial ? State::Initial : State::Other;
    });
    ExpectBothVersionsSeen(report);
}

TEST_F(KillTest, SettingsFileIsAlwaysOneWholeVersion) {
    const std::string file = DataDir() + "/config.ini";
    WriteWholeFile(file, kSettingsStart);
    const std::string a = std::string("A=1\r\nTime=") + kTimeA + "\r\nB=2\r\n";
    const std::string b = std::string("A=1\r\nTime=") + kTimeB + "\r\nB=2\r\n";

    const KillReport report = RunKills({"settings", DataDir()}, 250, "config.ini", {"config.ini.tmp-"}, [&] {
        const std::string content = ReadWholeFile(file);
        if (content == a) return State::A;
        if (content == b) return State::B;
        return content == kSettingsStart ? State::Initial : State::Other;
    });
    ExpectBothVersionsSeen(report);
}

TEST_F(KillTest, ImportedNodeFileIsAlwaysOneWholeMap) {
    const std::string file = DataDir() + "/data.ini";
    const std::string mapA = dir_ / "map_a.ini";
    const std::string mapB = dir_ / "map_b.ini";
    WriteWholeFile(mapA, MakeMapText('A', 1000));
    WriteWholeFile(mapB, MakeMapText('B', 1000));
    std::ifstream inA(mapA, std::ios::binary);
    std::ifstream inB(mapB, std::ios::binary);
    const NodeList a = ReadMap(inA, MapTextFromUtf8).value().list;
    const NodeList b = ReadMap(inB, MapTextFromUtf8).value().list;
    ASSERT_EQ(a.groups.size(), 10u);
    const NodeList initial = MakeBoardList('A', 100);
    WriteNodeFile(file, initial);

    const KillReport report = RunKills({"import", file, mapA, mapB}, 200, "data.ini", {"data.ini.tmp-"}, [&] {
        const NodeList loaded = ReadNodeFile(file);
        if (loaded == a) return State::A;
        if (loaded == b) return State::B;
        return loaded == initial ? State::Initial : State::Other;
    });
    ExpectBothVersionsSeen(report);
}

// The run history is killed while it records runs of 500 boards into the same file, over and
// over. After every kill the file must pass SQLite's integrity check, hold every run whose
// recording had completed (one more when the kill fell between the commit and its report),
// and every run must be whole: all its boards and its log.
TEST_F(KillTest, HistoryKeepsEveryRecordedRunWhole) {
    const std::string file = DataDir() + "/history.db";
    const RunRecord expected = MakeHistoryRun(kHistoryRunBoards);
    const auto span = ThreeSaves({"history", file});
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(0, std::max<long>(span.count(), 1000));

    std::size_t runs = HistoryStore(file, HistoryStore::Mode::ReadOnly).Runs().size();
    int midRecording = 0;
    int beforeFirstRecording = 0;
    for (int i = 0; i < 150; ++i) {
        SCOPED_TRACE("kill " + std::to_string(i));
        SaveLoop loop({"history", file});
        ASSERT_TRUE(loop.WaitReady());
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ASSERT_TRUE(loop.Kill());
        const std::size_t completed = static_cast<std::size_t>(loop.CompletedSaves());
        beforeFirstRecording += completed == 0;

        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_stmt* check = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
        ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
        sqlite3_finalize(check);
        sqlite3_close(db);

        HistoryStore history(file, HistoryStore::Mode::ReadOnly);
        const std::vector<RunSummary> found = history.Runs();
        EXPECT_GE(found.size(), runs + completed);
        EXPECT_LE(found.size(), runs + completed + 1);
        midRecording += found.size() == runs + completed + 1;
        // The newest run is the one a kill could have cut: it must be whole.
        if (found.size() > runs) {
            EXPECT_EQ(found.front().tried, expected.tried);
            EXPECT_EQ(history.RunBoards(found.front().id).size(), expected.boards.size());
            EXPECT_EQ(history.RunLog(found.front().id), expected.log);
        }
        runs = found.size();
        if (HasFailure()) break;
    }
    std::cout << "three recordings in " << span.count() << " us; runs recorded: " << runs
              << "; kills before the first recording completed: " << beforeFirstRecording
              << "; kills after a commit, before its report: " << midRecording << "\n";
    // Both kinds of kill, counted so that a slow or busy machine still passes: a tenth each.
    EXPECT_GE(beforeFirstRecording, 15) << "kills should land inside a first recording";
    EXPECT_LE(beforeFirstRecording, 135) << "kills should land after some recordings";
}

}  // namespace
