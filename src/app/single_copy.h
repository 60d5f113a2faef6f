#pragma once
// One copy of the program per data folder. Two windows over one board list would each save it
// over the other's changes, and two runs over it would talk to one board at once:
// - the interactive copy claims the folder's window; a later interactive start over the same
//   folder asks it to come to the front instead of opening a second window;
// - every run over the boards (in the window or unattended) holds the folder's run lock, so that
//   an unattended run waits for another copy's run, and a window's command says the boards are
//   busy.
// Each is released when its holder ends, however it ends (a crash included).

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

class wxTopLevelWindow;

// The interactive copy's claim on the data folder's window, held while its window is open.
class WindowClaim {
public:
    // Claims the folder's window for this user; null when another copy holds it.
    static std::unique_ptr<WindowClaim> Take(const std::string& dataDirectory);
    // From now on a later start's request brings `window` to the front.
    void Serve(wxTopLevelWindow& window);
    ~WindowClaim();
    WindowClaim(const WindowClaim&) = delete;
    WindowClaim& operator=(const WindowClaim&) = delete;

    struct Handle;

private:
    explicit WindowClaim(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

// Asks the copy that holds the folder's window to bring it to the front; false when it could
// not be asked (it is still opening its window, or it is not this user's).
bool AskToBringWindowToFront(const std::string& dataDirectory);

// The run lock of a data folder.
class RunLock {
public:
    // The lock when no other run over the folder holds it, else null. A folder whose lock file
    // cannot be made (a read-only copy) gives a lock that holds nothing: there is nothing of its
    // own it could keep apart.
    static std::unique_ptr<RunLock> TryTake(const std::string& dataDirectory);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    struct Handle;

private:
    explicit RunLock(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

// Tries for the run lock until `bound` has passed, calling `between` (the window's events, a
// pause) between tries; null when the other run has not ended by then.
std::unique_ptr<RunLock> WaitForRunLock(const std::string& dataDirectory, std::chrono::steady_clock::duration bound,
                                        const std::function<void()>& between);

// The run lock for an unattended run: at once when it is free, else after WaitingForOtherRunLine()
// in `log` and a wait of up to kUnattendedRunWait; null when the other run did not end by then.
std::unique_ptr<RunLock> TakeRunLockForUnattendedRun(const std::string& dataDirectory, std::ostream& log,
                                                     const std::function<void()>& between);

// How long an unattended run waits for another copy's run over its boards.
constexpr std::chrono::minutes kUnattendedRunWait{5};

// The log lines of an unattended run that finds another copy's run under way: as it starts to
// wait, and when it gives up (the run is then recorded as failed with this line).
std::string WaitingForOtherRunLine();
std::string OtherRunNotEndedLine();
