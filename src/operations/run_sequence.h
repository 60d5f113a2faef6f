#pragma once
// The one road of every run over a board list, whoever starts it: the buttons of the main
// window, the daily task with a window, and the daily task without a display.

#include "history/run_record.h"
#include "operations/run_metrics.h"
#include "operations/run_reference.h"
#include "operations/runs.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>

// How the starter of a run carries out its passes over the boards and shows the summary. Each
// pass writes to the log it is given and reports its boards' outcomes.
struct RunFront {
    std::function<void(NodeList& list, std::ostream& log, BoardOutcomes* outcomes)> check;
    std::function<SyncCounts(const NodeList& list, std::ostream& log, BoardOutcomes* outcomes)> sync;
    std::function<void(const SyncCounts& counts, std::ostream& log)> showSyncSummary;
    // The run history every run is recorded in (HistoryFilePath() for the program).
    std::string historyPath;
    // The precise check's pass; with `measureBeforeSync`, an unattended run first measures its
    // boards with it, recorded as a run of its own, so that each night gives each board's drift.
    std::function<void(NodeList& list, std::ostream& log, BoardOutcomes* outcomes)> preciseCheck;
    bool measureBeforeSync = false;
    // The metrics file rewritten after every recorded run.
    MetricsTarget metrics;
    // The run's reference, established before the boards; the passes above read its Clock().
    // Null: the computer's clock, nothing measured or said.
    std::shared_ptr<RunReference> reference;
};

// The outcomes of a run's passes, one entry per board of its list; a pass that did not finish
// leaves its entries empty.
struct RunOutcomes {
    BoardOutcomes sync;
    BoardOutcomes check;
};

// Runs `kind` over `list`, whose records take the check results, and records the run in the
// history (a check or synchronisation over an empty list, nothing ticked, is not recorded); a
// history that cannot be written costs one line in the log and nothing else.
// Returns the synchronisation's counts (0 of 0 for a check). The outcomes of the passes that
// finished go to `outcomes` when given. An exception that ends the run leaves a line in the log
// saying why, the run recorded as failed (exit status 1) with the boards it reported, the check
// results so far in `list`, and goes on as RunEnded.
SyncCounts RunBoards(RunKind kind, NodeList& list, std::ostream& log, const RunFront& front,
                     RunOutcomes* outcomes = nullptr);

// Records an unattended run that could not reach its boards (its board list could not be
// read): `line` goes to the log and into the history, and the run counts as failed; the metrics
// file is rewritten. Returns its exit status, 1.
int FailUnattendedRun(const std::string& line, std::ostream& log, const std::string& historyPath,
                      const MetricsTarget& metrics);

// The exit status of an unattended run over `list`: 0 when every board of it was set, 1 otherwise
// (also when the run never reached some: the user stopped it, or it could not start; and when
// the list holds no board at all).
int UnattendedExitStatus(const SyncCounts& counts, const NodeList& list);
