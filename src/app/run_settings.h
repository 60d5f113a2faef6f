#pragma once
// What the runs take from the settings file: the program reads it for every pass of a run, in
// the window and in the unattended run alike.

#include <ostream>

// The number of boards to talk to at once: the line "Parallel=" of the settings file,
// kDefaultParallel when it does not say. A value that cannot be used is said in `log` (once
// while it stays the same).
int ParallelFromSettings(std::ostream& log);

// Whether the unattended run measures its boards precisely before it sets them.
bool MeasureBeforeSyncFromSettings();
