#pragma once
// The metrics file that a site's monitoring reads: rewritten from the run history after every
// recorded run, whole, through a temporary file whose name does not end in ".prom" and a
// rename, so that a collector reading the folder never sees half a file.

#include "history/board_visits.h"

#include <ostream>
#include <string>

struct MetricsTarget {
    std::string path;  // empty: no metrics file
    VisitRules visits;
    bool perBoard = false;  // a series per board too
};

// Writes the metrics of the history at `historyPath` to `target.path`, readable by everyone the
// folder lets in (the exporter runs as its own user). A failure costs one line in `log`
// (Windows-1251) and nothing else.
void WriteRunMetrics(const std::string& historyPath, const MetricsTarget& target, std::ostream& log);
