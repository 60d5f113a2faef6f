/*
 * Converts clock readings to epoch seconds, microseconds and local-time text, with seconds rounded
 * down even before 1970.
 */
#include "board/local_time.h"

std::time_t ComputerSecondNow() {
    return SecondOf(std::chrono::system_clock::now());
}

std::time_t SecondOf(std::chrono::system_clock::time_point time) {
    using std::chrono::system_clock;
    return system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
}

Micros MicrosOf(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

std::time_t SecondOfMicros(Micros time) {
    Micros second = time / kMicrosPerSecond;
    // Division truncates toward zero, so -1 microsecond gives 0 and its negative remainder moves
    // it to second -1.
    if (time % kMicrosPerSecond < 0) --second;
    return static_cast<std::time_t>(second);
}

std::tm LocalTime(std::time_t t) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}

std::string FormatLocalTime(std::time_t t, const char* format) {
    const std::tm local = LocalTime(t);
    char text[64];
    // strftime returns 0 when the text and its terminator exceed the 64 bytes, so an overlong
    // result comes back empty.
    const std::size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}
