#pragma once
// The runs as the main window starts them: with the progress dialog "Подождите".

#include "operations/runs.h"

#include <ostream>
#include <string>

class wxWindow;

// Checks the boards of `list` in place, up to `parallel` at once; their outcomes go to `outcomes`
// when given.
void CheckNodes(std::ostream& log, wxWindow* parent, NodeList& list, int parallel, BoardOutcomes* outcomes = nullptr,
                const RunClock& clock = ComputerClock());
// Measures the boards of `list` below the second, in place, up to `parallel` at once.
void PreciseCheckNodes(std::ostream& log, wxWindow* parent, NodeList& list, int parallel,
                       BoardOutcomes* outcomes = nullptr, const RunClock& clock = ComputerClock());
// Sets the time and RTC of the boards of `list`, which it does not change, up to `parallel` at once.
SyncCounts SyncNodes(std::ostream& log, wxWindow* parent, const NodeList& list, int parallel,
                     BoardOutcomes* outcomes = nullptr, const RunClock& clock = ComputerClock());
// Asks whether boards may be set to the computer's clock since there is no reference, `problem`
// (Windows-1251) saying why; Cancel is the default.
bool AskSetToComputerClock(wxWindow* parent, const std::string& problem);
