#pragma once
// The one road of every run over a board list, whoever starts it: the buttons of the main
// window, the daily task with a window, and the daily task without a display.

#include "operations/runs.h"

#include <functional>
#include <ostream>

enum class RunKind {
    Check,        // "Проверить": a check
    Sync,         // "Синхронизировать": a synchronisation, its summary, then a check
    Unattended,   // the daily task: a synchronisation and its summary
};

// How the starter of a run carries out its passes over the boards and shows the summary.
struct RunFront {
    std::function<void(NodeList& list)> check;
    std::function<SyncCounts(const NodeList& list)> sync;
    std::function<void(const SyncCounts& counts)> showSyncSummary;
};

// Runs `kind` over `list`, whose records take the check results. Returns the synchronisation's
// counts (0 of 0 for a check).
SyncCounts RunBoards(RunKind kind, NodeList& list, std::ostream& log, const RunFront& front);
