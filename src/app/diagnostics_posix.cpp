/*
 * Relies on fputs locking stderr for the whole call, which keeps lines unmixed.
 */
#include "app/diagnostics.h"

#include <cstdio>

void WriteDiagnosticLine(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}
