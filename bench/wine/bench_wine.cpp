// The unattended run of a site of 1,000 boards, every tenth one silent, by the Windows program
// under Wine beside the Linux program, on one simulated site on loopback; and the same site
// talked to by a minimal libcurl multi client of the run's shape (curl_multi_shape.cpp), built
// for both, so that what Wine costs shows apart from what the program costs.
//
//   horolan-bench-wine WINDOWS_FOLDER SHAPE_EXE [PARALLEL]
//
// WINDOWS_FOLDER: the unpacked zip (horolan.exe); SHAPE_EXE: the minimal client built for
// Windows; PARALLEL: a line Parallel= for both programs (none: their default). Wine is started
// as $WINE (default "wine") with the environment given (WINEPREFIX, DISPLAY). Prints rows of the
// benchmark table; exits with 1 when a program left an answering board unset.

#include "../bench_util.h"

#include "support/boardsim.h"
#include "support/temp_dir.h"

#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kBoards = 1000;
constexpr int kGroups = 10;
constexpr int kSilentEvery = 10;  // boards 10, 20, ... never answer: 100 of them
constexpr int kAnswering = kBoards - kBoards / kSilentEvery;
constexpr int kRepeats = 3;
// A run that has not ended by then is stuck; it is ended and counted as failed.
constexpr std::chrono::minutes kRunDeadline(5);

// The site: the answering boards each on an address of their own, the silent ones on one.
class Site {
public:
    Site() : sim_(Answering(), SimSilentRange{"s", "127.2.0.1", kBoards / kSilentEvery}) {
        int silent = 0;
        for (int number = 0; number < kBoards; ++number) {
            if (number % (kBoards / kGroups) == 0) {
                nodeFile_ += "[GroupNode]\r\n";
                nodeFile_ += Cp1251("Подстанция ") + std::to_string(number / (kBoards / kGroups) + 1) + "\r\n";
            }
            NodeParams node = sim_.Node(Silent(number) ? "s" + std::to_string(++silent) : Name(number));
            addresses_ += node.ip + "\n";
            // The password stays plain in the file, so that either program reads it.
            for (const std::string* line : {&node.ip, &node.name, &node.login, &node.password})
                nodeFile_ += *line + "\r\n";
            nodeFile_ += "\r\n\r\n\r\n\r\n";
        }
    }

    const std::string& nodeFile() const { return nodeFile_; }
    const std::string& addresses() const { return addresses_; }

private:
    static bool Silent(int number) { return number % kSilentEvery == kSilentEvery - 1; }
    static std::string Name(int number) { return "b" + std::to_string(number + 1); }

    static std::vector<SimBoard> Answering() {
        std::vector<SimBoard> boards;
        for (int number = 0; number < kBoards; ++number) {
            if (Silent(number)) continue;
            SimBoard board;
            board.name = Name(number);
            board.address = "127.1." + std::to_string(number / 250) + "." + std::to_string(number % 250 + 1) + ":0";
            board.offset = number % 7 * 1000.0 - 3000.0;
            boards.push_back(board);
        }
        return boards;
    }

    BoardSim sim_;
    std::string nodeFile_;
    std::string addresses_;
};

// Runs `arguments` in `folder` with standard output to `output`; its exit status, or -1 when
// it had to be ended.
int RunProcess(const std::vector<std::string>& arguments, const std::string& folder, const std::string& output) {
    const pid_t pid = fork();
    Require(pid >= 0, "fork");
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (chdir(folder.c_str()) == 0 && freopen(output.c_str(), "w", stdout)) execvp(argv[0], argv.data());
        _exit(127);
    }
    const auto deadline = BenchClock::now() + kRunDeadline;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (BenchClock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Wine() {
    const char* wine = std::getenv("WINE");
    return wine && *wine ? wine : "wine";
}

// What the last run recorded in a program folder's history says.
struct Recorded {
    int tried = 0;
    int set = 0;
    int unreachable = 0;    // "Блок недоступен" lines
    int rtcNotWritten = 0;  // "Время не было записано в RTC!" lines
};

int Occurrences(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

Recorded LastRun(const std::string& historyFile) {
    sqlite3* db = nullptr;
    Require(sqlite3_open_v2(historyFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK,
            "open " + historyFile);
    sqlite3_stmt* query = nullptr;
    Require(sqlite3_prepare_v2(db, "SELECT tried, set_count, log FROM runs ORDER BY id DESC LIMIT 1", -1, &query,
                               nullptr) == SQLITE_OK,
            "query " + historyFile);
    Recorded recorded;
    if (sqlite3_step(query) == SQLITE_ROW) {
        recorded.tried = sqlite3_column_int(query, 0);
        recorded.set = sqlite3_column_int(query, 1);
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(query, 2));
        const std::string log(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(query, 2)));
        recorded.unreachable = Occurrences(log, Cp1251("Блок недоступен"));
        recorded.rtcNotWritten = Occurrences(log, Cp1251("Время не было записано в RTC!"));
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return recorded;
}

struct ProgramRuns {
    double seconds = 0;  // the median run
    int fewestSet = kAnswering;
    std::string notes;
};

// Runs the unattended synchronisation `kRepeats` times from a fresh program folder each time.
ProgramRuns TimeProgram(const Site& site, const fs::path& program, bool windows, const std::string& parallel) {
    ProgramRuns runs;
    std::vector<double> times;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        TempDir dir;
        const fs::path folder = fs::u8path(dir.path());
        if (windows)
            fs::copy(program, folder, fs::copy_options::recursive);
        else
            fs::copy_file(program, folder / "horolan");
        fs::create_directories(folder / "data");
        WriteWholeFile(folder / "data" / "data.ini", site.nodeFile());
        if (!parallel.empty()) WriteWholeFile(folder / "data" / "config.ini", "Parallel=" + parallel + "\r\n");
        const std::vector<std::string> command =
            windows ? std::vector<std::string>{Wine(), (folder / "horolan.exe").string(), "start_task"}
                    : std::vector<std::string>{(folder / "horolan").string(), "start_task"};
        const auto start = BenchClock::now();
        const int status = RunProcess(command, folder.string(), (folder / "output.txt").string());
        times.push_back(SecondsSince(start));
        const Recorded recorded = LastRun((folder / "data" / "history.db").string());
        runs.fewestSet = std::min(runs.fewestSet, recorded.set);
        runs.notes += (repeat ? "; " : "") + std::to_string(recorded.set) + " set, " +
                      std::to_string(recorded.unreachable) + " unreachable, " +
                      std::to_string(recorded.rtcNotWritten) + " RTC not written, exit " + std::to_string(status);
        Say(std::string(windows ? "Windows" : "Linux") + " program: " + Format("%.2f s, ", times.back()) +
            std::to_string(recorded.set) + " of " + std::to_string(recorded.tried) + " set");
    }
    runs.seconds = Median(times);
    return runs;
}

// A program's start under Wine, its prefix ready.
constexpr double kWineStart = 2.0;

// The run's time in the minimal client's line ("..., time 1.23 s ...").
double ShapeSeconds(const std::string& line) {
    const std::size_t at = line.find("time ");
    return at == std::string::npos ? 0 : std::strtod(line.c_str() + at + 5, nullptr);
}

// The minimal client's line over the site.
std::string Shape(const Site& site, const std::vector<std::string>& command, const std::string& parallel) {
    TempDir dir;
    WriteWholeFile(dir / "addresses.txt", site.addresses());
    std::vector<std::string> arguments = command;
    arguments.push_back((fs::u8path(dir.path()) / "addresses.txt").string());
    arguments.push_back(parallel);
    const std::string output = (fs::u8path(dir.path()) / "output.txt").string();
    RunProcess(arguments, dir.path(), output);
    std::string line = ReadWholeFile(output);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

}  // namespace

int Bench(int argc, char** argv);

// The simulator ends with the site's object, also when a run failed.
int main(int argc, char** argv) {
    try {
        return Bench(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
}

int Bench(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " WINDOWS_FOLDER SHAPE_EXE [PARALLEL]\n";
        return 2;
    }
    const fs::path windowsFolder = argv[1];
    const std::string shapeExe = argv[2];
    const std::string parallel = argc > 3 ? argv[3] : "";
    const std::string shapeParallel = parallel.empty() ? "128" : parallel;
    const std::string setting = parallel.empty() ? "default Parallel" : "Parallel=" + parallel;

    Say("Site of 1,000 boards, 100 silent, " + setting + ":");
    const Site site;
    const ProgramRuns linux = TimeProgram(site, HOROLAN_EXECUTABLE, false, parallel);
    // The minimal client with libcurl's own wait, then with one wait over all its sockets, as
    // the program waits: what Wine costs is the latter's time under Wine less its time here.
    std::string linuxShape, windowsShape;
    double wineCost = 0;
    for (const std::vector<std::string>& mode : {std::vector<std::string>{}, std::vector<std::string>{"--socket-wait"}}) {
        std::vector<std::string> linuxCommand = {HOROLAN_CURL_MULTI_SHAPE};
        std::vector<std::string> windowsCommand = {Wine(), shapeExe};
        linuxCommand.insert(linuxCommand.end(), mode.begin(), mode.end());
        windowsCommand.insert(windowsCommand.end(), mode.begin(), mode.end());
        const std::string linuxLine = Shape(site, linuxCommand, shapeParallel);
        const std::string windowsLine = Shape(site, windowsCommand, shapeParallel);
        linuxShape += (linuxShape.empty() ? "" : "; ") + linuxLine;
        windowsShape += (windowsShape.empty() ? "" : "; ") + windowsLine;
        wineCost = std::max(0.0, ShapeSeconds(windowsLine) - ShapeSeconds(linuxLine));
    }

    const ProgramRuns windows = TimeProgram(site, windowsFolder, true, parallel);

    const std::string name = "Unattended run, 1,000 boards (100 silent), " + setting;
    // Every answering board must be set: the ratio is the boards to set over the fewest set.
    PrintRow(name + ", Linux program: answering boards set", std::to_string(linux.fewestSet),
             static_cast<double>(kAnswering) / std::max(linux.fewestSet, 1), "900 (all)", 1.0,
             "fewest of " + std::to_string(kRepeats) + " runs; " + linux.notes);
    PrintRow(name + ", Windows program under Wine: answering boards set", std::to_string(windows.fewestSet),
             static_cast<double>(kAnswering) / std::max(windows.fewestSet, 1), "900 (all)", 1.0,
             "fewest of " + std::to_string(kRepeats) + " runs; " + windows.notes);
    const double target = linux.seconds + wineCost + kWineStart;
    PrintRow(name + ", Windows program under Wine: time", Format("%.2f s", windows.seconds), windows.seconds,
             Format("%.2f s", target), target,
             "Linux program " + Format("%.2f s", linux.seconds) +
                 "; target: that, plus what Wine adds to the minimal client (" + Format("%.2f s", wineCost) +
                 ") and to a start (2 s); " +
                 "minimal libcurl multi client, Linux: " + linuxShape + "; under Wine: " + windowsShape);
    Say("Minimal client, Linux: " + linuxShape);
    Say("Minimal client, Wine: " + windowsShape);
    return linux.fewestSet == kAnswering && windows.fewestSet == kAnswering ? 0 : 1;
}
