#pragma once
// What a run left each of its boards with, for the tree's marks and "Отметить проблемные".

#include "history/history_store.h"
#include "store/board_list.h"
#include "operations/run_sequence.h"

#include <optional>
#include <vector>

// What one board's synchronisation (empty for a check) and check (empty when none followed) left
// it with: failed when either pass failed, off when the check found a nonzero difference, else
// all well; nothing when neither pass reached it or a stop left it untouched.
std::optional<BoardTrouble> TroubleOfPasses(const std::optional<BoardResult>& sync, const std::optional<BoardResult>& check);

// One entry per board of the run's list, in list order, as TroubleOfPasses. The outcomes are
// taken, and freed on return.
std::vector<std::optional<BoardTrouble>> RunTroubles(RunOutcomes outcomes);

// The marks of the boards whose latest result in the history left them in trouble.
std::vector<MarkedBoard> LatestTroubles(const std::vector<LatestBoardResult>& latest);
