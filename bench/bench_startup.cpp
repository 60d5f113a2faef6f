// Start-up of the real program: from exec to its main window being mapped on the X display.
// The program runs from a temporary program directory holding a copy of the executable and a
// large node file. The window is seen through the X server itself: the probe asks for the
// root window's substructure events and stops the clock at the MapNotify of a window named
// "Horolan" that belongs to the started process.

#include "bench_util.h"
#include "real_program.h"

#include "store/node_file.h"

#include <cstdlib>

namespace {

constexpr int kRepeats = 5;
constexpr double kGiveUpSeconds = 60;

// Seconds from exec to the mapped window; the program is then ended.
double StartOnce(XWindowWatch& display, const TempDir& dir) {
    const auto start = BenchClock::now();
    const pid_t pid = StartProgram(dir);
    const bool shown = display.WaitForMainWindow(pid, start + std::chrono::duration_cast<BenchClock::duration>(
                                                                   std::chrono::duration<double>(kGiveUpSeconds))) != None;
    const double seconds = SecondsSince(start);
    EndProgram(pid);
    Require(shown, "main window of horolan in " + dir.path() + " mapped");
    return seconds;
}

void StartRow(XWindowWatch& display, int groups, int perGroup) {
    TempDir dir;
    InstallProgram(dir);
    WriteNodeFile(dir / "data/data.ini", MakeSite(groups, perGroup, SiteAddress));
    StartOnce(display, dir);  // brings the executable and the libraries into the page cache
    const double figure = MedianOf(kRepeats, [&] { return StartOnce(display, dir); });
    const std::string size = SiteSize(groups, perGroup);
    PrintRow("Start-up to the window mapped, " + size, Ms(figure), figure, "<= 1.5 s", 1.5,
             "real horolan from exec to MapNotify of its main window, Xvfb");
}

}  // namespace

int main() {
    try {
        TempDir config;
        // The started programs inherit it: the key that protects the node file's passwords.
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        XWindowWatch display;
        Say("start-up of horolan with 10,000 boards, then with 5,000 boards in one group");
        StartRow(display, 50, 200);
        StartRow(display, 1, 5000);
    } catch (const std::exception& error) {
        std::cerr << "horolan-bench-startup: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
