#pragma once
// The daily task's run when no display can be opened: the same synchronisation, logged to
// standard output as UTF-8.

#include "operations/runs.h"

// 0 when every tried board was set, 1 otherwise.
int UnattendedExitStatus(const SyncCounts& counts);

// Synchronises every board of the node file; returns the exit status.
int RunUnattendedWithoutDisplay();
