#pragma once
// What the tests need from the process around them, the same way on Linux and on Windows:
// environment variables, the time zone, the current folder, the peak memory.

#include <cstdlib>
#include <ctime>
#include <string>

#ifdef _WIN32
// The socket header first, as headers included later (curl's) expect it before windows.h.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

inline void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

inline void UnsetEnvironment(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

// Sets an environment variable for one scope and then restores it.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (old) old_ = old;
        SetEnvironment(name, value);
    }
    ~ScopedEnvironment() {
        if (had_)
            SetEnvironment(name_, old_);
        else
            UnsetEnvironment(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// Sets the time zone from a TZ text such as "MSK-3" (UTC+3, no daylight saving).
inline void SetTimeZone(const std::string& tz) {
    SetEnvironment("TZ", tz);
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
}

// The most memory the process has held in RAM so far, in KiB.
inline long PeakResidentKiB() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
#endif
}
