#pragma once
// The passes the tests' runs go through: a check, a synchronisation and the synchronisation's
// summary line, as the window gives them to RunBoards, recording into `historyPath`.

#include "operations/run_sequence.h"
#include "operations/runs.h"

#include <ostream>
#include <string>

inline RunFront PlainRunFront(const std::string& historyPath, const RunProgressStart& progress = nullptr,
                              int parallel = kDefaultParallel) {
    return RunFront{
        [progress, parallel](NodeList& boards, std::ostream& log, BoardOutcomes* outcomes) {
            RunCheck(boards, log, progress, parallel, outcomes);
        },
        [progress, parallel](const NodeList& boards, std::ostream& log, BoardOutcomes* outcomes) {
            return RunSync(boards, log, progress, parallel, outcomes);
        },
        [](const SyncCounts& counts, std::ostream& log) { log << SyncSummaryText(counts) << "\n"; },
        historyPath,
        nullptr,
        false,
        MetricsTarget{},
        nullptr,
    };
}
