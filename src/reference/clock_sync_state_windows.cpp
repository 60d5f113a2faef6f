/*
 * Gives the empty note without asking the system anything.
 */
#include "reference/clock_sync_state.h"

std::string UnsynchronisedClockNote() {
    return std::string();
}
