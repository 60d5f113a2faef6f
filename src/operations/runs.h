#pragma once
// The check run and the synchronisation run over a board list, without any window: the GUI
// wraps them with a progress dialog, the unattended start and the benchmarks call them directly.

#include "store/node_list.h"

#include <functional>
#include <ostream>
#include <string>

struct SyncCounts {
    int tried = 0;   // boards the run started to process
    int set = 0;     // boards whose login and time transfer succeeded
};

// Called after each board with the progress value min(counter, 99); returns false when the
// user asked to stop, which ends the whole run.
using RunProgress = std::function<bool(int value)>;
// Makes a run's progress callback once the run's HTTP client exists, so that nothing is shown
// for a run that cannot start. The callback, and whatever shows it, lives until the run ends.
// A null starter, or a null callback, shows no progress.
using RunProgressStart = std::function<RunProgress()>;

// Checks every board of `list`, writing the results into it. Returns false when the HTTP client
// could not be created (nothing was done).
bool RunCheck(NodeList& list, std::ostream& log, const RunProgressStart& startProgress);

// Sets the time and RTC of every board of `list`.
SyncCounts RunSync(const NodeList& list, std::ostream& log, const RunProgressStart& startProgress);

// "Успешно синхронизированно N из M узлов" (Windows-1251).
std::string SyncSummaryText(const SyncCounts& counts);
