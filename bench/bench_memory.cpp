// Peak resident memory of the real program after a check run over 10,000 boards. The program
// runs from a temporary program directory, as in the start-up benchmark. Once its window is
// mapped and the program has gone quiet, the probe gives the window the input focus and presses
// Tab and Return through the XTEST extension, as a user's keyboard would: the focus starts on
// "Синхронизировать", the first button made, and Tab moves it to "Проверить" (Return alone
// would start a synchronisation and the check after it). The run is over when the node file has
// been replaced (the check saves it last); once the program is quiet again, its VmHWM is read
// from /proc.
// The boards sit on a loopback port where nothing listens, so each fails at once and the run
// writes its three log lines per board without waiting on the network.

#include "bench_util.h"
#include "real_program.h"

#include "store/node_file.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr int kRuns = 3;
constexpr int kBoards = 10000;
constexpr double kGiveUpSeconds = 300;

BenchClock::time_point Deadline() {
    return BenchClock::now() +
           std::chrono::duration_cast<BenchClock::duration>(std::chrono::duration<double>(kGiveUpSeconds));
}

// A figure of /proc/PID/status ("VmHWM", "RssFile"...), in bytes.
double StatusBytes(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) * 1024;
    }
    throw std::runtime_error("no " + key + " in /proc/" + std::to_string(pid) + "/status");
}

// User plus system CPU time of the process, in clock ticks.
long long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));  // after the command name
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
}

// Waits until the process has used no CPU for half a second: drawing and idle work done.
void WaitUntilQuiet(pid_t pid) {
    const auto deadline = Deadline();
    long long last = CpuTicks(pid);
    int quietPolls = 0;
    while (quietPolls < 5) {
        Require(BenchClock::now() < deadline, "the program to go quiet");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long long now = CpuTicks(pid);
        quietPolls = now == last ? quietPolls + 1 : 0;
        last = now;
    }
}

ino_t FileIdentity(const std::string& path) {
    struct stat info {};
    Require(stat(path.c_str(), &info) == 0, "stat " + path);
    return info.st_ino;
}

void PressKey(Display* display, KeySym key) {
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

void PressCheck(Display* display, Window window) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    PressKey(display, XK_Tab);
    PressKey(display, XK_Return);
}

struct MemoryFigures {
    double peak = 0, before = 0, seconds = 0, files = 0, anonymous = 0;
};

// One start of the program on `boards` boards; with boards, one check run.
MemoryFigures MeasureOnce(XWindowWatch& watch, int boards) {
    TempDir dir;
    InstallProgram(dir);
    const std::string nodeFile = dir / "data/data.ini";
    if (boards > 0) WriteNodeFile(nodeFile, MakeSite(boards / 200, 200, [](int) { return "127.0.0.1:1"; }));

    const pid_t pid = StartProgram(dir);
    MemoryFigures figures;
    try {
        const Window window = watch.WaitForMainWindow(pid, Deadline());
        Require(window != None, "main window of horolan mapped");
        WaitUntilQuiet(pid);
        figures.before = StatusBytes(pid, "VmHWM");
        if (boards > 0) {
            const ino_t saved = FileIdentity(nodeFile);
            const auto start = BenchClock::now();
            PressCheck(watch.display(), window);
            const auto deadline = Deadline();
            while (FileIdentity(nodeFile) == saved) {
                Require(BenchClock::now() < deadline, "the check run to save the node file");
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            figures.seconds = SecondsSince(start);
            WaitUntilQuiet(pid);
        }
        figures.peak = StatusBytes(pid, "VmHWM");
        figures.files = StatusBytes(pid, "RssFile");
        figures.anonymous = StatusBytes(pid, "RssAnon");
    } catch (...) {
        EndProgram(pid);
        throw;
    }
    EndProgram(pid);
    return figures;
}

std::string MegaBytes(double bytes) {
    return Format("%.1f MB", bytes / 1e6);
}

}  // namespace

int main() {
    try {
        TempDir config;
        // The started programs inherit it: the key that protects the node file's passwords.
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        XWindowWatch watch;
        int event = 0, error = 0, major = 0, minor = 0;
        Require(XTestQueryExtension(watch.display(), &event, &error, &major, &minor), "the X server's XTEST extension");
        Say("peak memory of horolan after a check run over 10,000 boards");
        std::vector<MemoryFigures> runs;
        for (int i = 0; i < kRuns; ++i) runs.push_back(MeasureOnce(watch, kBoards));
        const auto median = [&](double MemoryFigures::*field) {
            std::vector<double> values;
            for (const MemoryFigures& run : runs) values.push_back(run.*field);
            return Median(values);
        };
        const MemoryFigures empty = MeasureOnce(watch, 0);
        const double figure = median(&MemoryFigures::peak);
        PrintRow("Peak resident memory, 10,000 boards, after a check run", MegaBytes(figure), figure, "<= 70 MB", 70e6,
                 "real horolan, VmHWM, MB = 10^6 bytes; " + MegaBytes(median(&MemoryFigures::before)) +
                     " before the run, " + MegaBytes(empty.peak) + " with no boards; after the run " +
                     MegaBytes(median(&MemoryFigures::files)) + " file-backed (libraries), " +
                     MegaBytes(median(&MemoryFigures::anonymous)) + " anonymous; run over boards refusing at once " +
                     Format("%.1f s", median(&MemoryFigures::seconds)));
    } catch (const std::exception& error) {
        std::cerr << "horolan-bench-memory: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
