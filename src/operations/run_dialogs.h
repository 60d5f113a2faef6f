#pragma once
// The runs as the main window starts them: with the progress dialog "Подождите".

#include "operations/runs.h"

#include <ostream>

class wxWindow;

// Checks the boards of `list` in place, up to `parallel` at once; their outcomes go to `outcomes`
// when given.
void CheckNodes(std::ostream& log, wxWindow* parent, NodeList& list, int parallel, BoardOutcomes* outcomes = nullptr);
// Measures the boards of `list` below the second, in place, up to `parallel` at once.
void PreciseCheckNodes(std::ostream& log, wxWindow* parent, NodeList& list, int parallel,
                       BoardOutcomes* outcomes = nullptr);
// Sets the time and RTC of the boards of `list`, which it does not change, up to `parallel` at once.
SyncCounts SyncNodes(std::ostream& log, wxWindow* parent, const NodeList& list, int parallel,
                     BoardOutcomes* outcomes = nullptr);
