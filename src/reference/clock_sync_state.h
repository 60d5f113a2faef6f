#pragma once
// Whether the computer's own clock is synchronised, where the platform tells: on Linux the
// kernel's state (adjtimex). Windows tells nothing dependable without the time service's own
// tools, so there the note is always empty.

#include <string>

// A line (Windows-1251, without its line end) when the computer's clock is known not to be
// synchronised, with the kernel's estimated and maximum error; empty otherwise.
std::string UnsynchronisedClockNote();
