#pragma once
// Putting a run's results back into the board list it was collected from.

#include "store/node_list.h"

#include <cstddef>
#include <utility>
#include <vector>

// Copies the boards of `run` whole into `tree`. A cursor walks the groups of `run`: a tree group
// with the cursor group's name takes part and moves the cursor, any other tree group is passed
// over. Within such a group a second cursor walks the run's boards and pairs them by ip, in
// order. Returns the (group, board) positions in `tree` that took a record, in tree order.
std::vector<std::pair<std::size_t, std::size_t>> MergeRunResults(NodeList& tree, const NodeList& run);
