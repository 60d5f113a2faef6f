#pragma once
// The real program, started from a temporary program directory that holds a copy of the
// executable (and whatever the benchmark puts into data/), and its main window as the X server
// sees it: the watch asks for the root window's substructure events and recognises the
// MapNotify of a window named "Horolan" that belongs to the started process (_NET_WM_PID).

#include "bench_util.h"
#include "support/temp_dir.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/select.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Copies the program into `dir`, which becomes its program directory.
inline void InstallProgram(const TempDir& dir) {
    std::filesystem::copy_file(HOROLAN_EXECUTABLE, dir / "horolan");
}

// Starts the program installed in `dir`, with `dir` as working directory.
inline pid_t StartProgram(const TempDir& dir) {
    const std::string program = dir / "horolan";
    const pid_t pid = fork();
    Require(pid >= 0, "fork");
    if (pid == 0) {
        if (chdir(dir.path().c_str()) == 0) execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

inline void EndProgram(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

class XWindowWatch {
public:
    XWindowWatch() : display_(XOpenDisplay(nullptr)) {
        Require(display_ != nullptr, "open the X display (run under xvfb-run)");
        // A window may be gone by the time its MapNotify is looked at (a program's short-lived
        // windows, one ended by the last measurement): such a query just finds nothing.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
        pidAtom_ = XInternAtom(display_, "_NET_WM_PID", False);
    }
    ~XWindowWatch() { XCloseDisplay(display_); }
    XWindowWatch(const XWindowWatch&) = delete;
    XWindowWatch& operator=(const XWindowWatch&) = delete;

    Display* display() const { return display_; }

    // Waits for the main window of process `pid` to be mapped; None after the deadline.
    Window WaitForMainWindow(pid_t pid, BenchClock::time_point deadline) {
        const int fd = ConnectionNumber(display_);
        while (BenchClock::now() < deadline) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == MapNotify && IsMainWindowOf(event.xmap.window, pid)) return event.xmap.window;
            }
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(fd, &readable);
            timeval wait{0, 100000};
            select(fd + 1, &readable, nullptr, nullptr, &wait);
        }
        return None;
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
