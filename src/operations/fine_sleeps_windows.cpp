/*
 * Pairs timeBeginPeriod with a timeEndPeriod of the same value, as Windows requires.
 */
#include "operations/fine_sleeps.h"

#include <windows.h>
#include <timeapi.h>

namespace {
constexpr UINT kTickMilliseconds = 1;
}

FineSleeps::FineSleeps() {
    timeBeginPeriod(kTickMilliseconds);
}

FineSleeps::~FineSleeps() {
    timeEndPeriod(kTickMilliseconds);
}
