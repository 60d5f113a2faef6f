#pragma once

// While one lives, the process's sleeps wake within about a millisecond of their time. Linux
// sleeps always do; Windows wakes them at its timer's tick, 15.6 ms apart unless asked for finer.
class FineSleeps {
public:
    FineSleeps();
    ~FineSleeps();
    FineSleeps(const FineSleeps&) = delete;
    FineSleeps& operator=(const FineSleeps&) = delete;
};
