/*
 * Asks the kernel through adjtimex, whose zeroed request changes nothing, and words its error
 * figures in whole milliseconds.
 */
#include "reference/clock_sync_state.h"

#include "store/cp1251.h"

#include <sys/timex.h>

std::string UnsynchronisedClockNote() {
    timex state{};
    const int clockState = adjtimex(&state);
    if (clockState == -1) return std::string();
    // Either sign is enough; a failed call counts as not known, hence no note.
    if (clockState != TIME_ERROR && !(state.status & STA_UNSYNC)) return std::string();
    // The kernel's errors are in microseconds; 16 s is its "unknown".
    return Cp1251("Часы компьютера не синхронизированы (по данным ядра: оценка погрешности ") +
           std::to_string(state.esterror / 1000) + Cp1251(" мс, наибольшая ") + std::to_string(state.maxerror / 1000) +
           Cp1251(" мс)");
}
