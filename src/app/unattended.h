#pragma once
// The daily task's run when no display can be opened: the same synchronisation, logged to
// standard output as UTF-8.

#include "operations/run_sequence.h"

// Synchronises every board of the node file; returns the exit status.
int RunUnattendedWithoutDisplay();
