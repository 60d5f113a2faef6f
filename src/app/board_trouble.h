#pragma once
// What a run left each of its boards with, for the tree's marks and "Отметить проблемные".

#include "nodetree/tree_group_list.h"
#include "operations/run_sequence.h"

#include <optional>
#include <vector>

// One entry per board of the run's list, in list order, from the outcomes of its
// synchronisation (empty for a check) and of its check (empty when none followed): failed when
// either pass failed, off when the check found a nonzero difference, else all well; nothing for
// a board that neither pass reached. The outcomes are taken, and freed on return.
std::vector<std::optional<BoardTrouble>> RunTroubles(RunOutcomes outcomes);
