#pragma once
// Putting a run's results back into the board list it was collected from.

#include "store/node_list.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

// Where a board of a run went in the list: its group and its place in that group.
using MergedPlace = std::optional<std::pair<std::size_t, std::size_t>>;

// Copies the boards of `run` whole into `tree`. A cursor walks the groups of `run`: a tree group
// with the cursor group's name takes part and moves the cursor, any other tree group is passed
// over. Within such a group a second cursor walks the run's boards and pairs them in order by
// ip; where the ip alone is ambiguous in the tree group (two boards share it), by ip and name,
// and where both are shared, by place among those equals. Returns, for each board of `run` in
// run order, the (group, board) position in `tree` that took its record, or none.
std::vector<MergedPlace> MergeRunResults(NodeList& tree, const NodeList& run);
