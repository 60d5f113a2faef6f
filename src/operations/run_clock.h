#pragma once
// The clocks a run reads, apart from the engine so that the window's headers that name a run's
// clock do not bring in the HTTP client's (and with it, on Windows, the sockets' headers).

#include "board/local_time.h"

#include <chrono>

// The clocks a run reads: the computer's, which boards are set to and measured against, and a
// steady one for the run's time-outs and the window's turns. Tests pass one that steps.
class RunClock {
public:
    virtual ~RunClock() = default;
    virtual Micros Now() const;
    virtual std::chrono::steady_clock::time_point Steady() const;
};
// The computer's own clocks.
const RunClock& ComputerClock();
