// Start-up of the real program: from exec to its main window being mapped on the X display.
// The program runs from a temporary program directory holding a copy of the executable and a
// large node file. The window is seen through the X server itself: the probe asks for the
// root window's substructure events and stops the clock at the MapNotify of a window named
// "Horolan" that belongs to the started process.

#include "bench_util.h"

#include "store/node_file.h"
#include "support/temp_dir.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kRepeats = 5;
constexpr double kGiveUpSeconds = 60;

class WindowWatch {
public:
    WindowWatch() : display_(XOpenDisplay(nullptr)) {
        Require(display_ != nullptr, "open the X display (run under xvfb-run)");
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
        pidAtom_ = XInternAtom(display_, "_NET_WM_PID", False);
    }
    ~WindowWatch() { XCloseDisplay(display_); }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // Waits for the main window of process `pid` to be mapped; false after the deadline.
    bool WaitForMainWindow(pid_t pid, BenchClock::time_point deadline) {
        const int fd = ConnectionNumber(display_);
        while (BenchClock::now() < deadline) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == MapNotify && IsMainWindowOf(event.xmap.window, pid)) return true;
            }
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(fd, &readable);
            timeval wait{0, 100000};
            select(fd + 1, &readable, nullptr, nullptr, &wait);
        }
        return false;
    }

private:
    bool IsMainWindowOf(Window window, pid_t pid) {
        char* name = nullptr;
        const bool named = XFetchName(display_, window, &name) && name && std::strcmp(name, "Horolan") == 0;
        if (name) XFree(name);
        if (!named) return false;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool ours = false;
        if (XGetWindowProperty(display_, window, pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &after, &data) == Success &&
            data && format == 32 && items == 1) {
            ours = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
        }
        if (data) XFree(data);
        return ours;
    }

    Display* display_;
    Atom pidAtom_ = None;
};

// Seconds from exec to the mapped window; the program is then ended.
double StartOnce(WindowWatch& display, const TempDir& dir) {
    const std::string program = dir / "horolan";
    const auto start = BenchClock::now();
    const pid_t pid = fork();
    Require(pid >= 0, "fork");
    if (pid == 0) {
        if (chdir(dir.path().c_str()) == 0) execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const bool shown = display.WaitForMainWindow(
        pid, start + std::chrono::duration_cast<BenchClock::duration>(std::chrono::duration<double>(kGiveUpSeconds)));
    const double seconds = SecondsSince(start);
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Require(shown, "main window of " + program + " mapped");
    return seconds;
}

void StartRow(WindowWatch& display, int groups, int perGroup) {
    TempDir dir;
    std::filesystem::copy_file(HOROLAN_EXECUTABLE, dir / "horolan");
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
        WindowWatch display;
        Say("start-up of horolan with 10,000 boards, then with 5,000 boards in one group");
        StartRow(display, 50, 200);
        StartRow(display, 1, 5000);
    } catch (const std::exception& error) {
        std::cerr << "horolan-bench-startup: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
