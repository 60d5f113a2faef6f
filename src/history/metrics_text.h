#pragma once
// The metrics file: the runs' results in the metrics text format that the node and Windows
// exporters' textfile collectors read (UTF-8, LF line ends, "# HELP" and "# TYPE" lines, no
// time stamps), made from the run history.

#include "history/history_store.h"

#include <cstddef>
#include <optional>
#include <string>

// A label value as the format writes it between quotation marks: backslash, quotation mark
// and line feed escaped.
std::string MetricLabelValue(const std::string& utf8);

// The metrics of the history: for each kind of run its last run and last run that reached
// every board, the last run's boards by state (a partition of its boards), those of the last
// unattended run by group too, and, when given, the number of boards that need a visit. With
// `perBoard`, each board's latest result too: whether it reached the board, and the difference
// it read.
std::string MetricsText(HistoryStore& store, std::optional<std::size_t> boardsNeedingVisit, bool perBoard = false);
