/*
 * Walks the tree and the run in step, so the run must keep the tree's order: an entry without a
 * match holds up those after it.
 */
#include "operations/merge.h"

std::vector<std::pair<std::size_t, std::size_t>> MergeRunResults(NodeList& tree, const NodeList& run) {
    std::vector<std::pair<std::size_t, std::size_t>> taken;
    std::size_t groupCursor = 0;
    for (std::size_t g = 0; g < tree.groups.size() && groupCursor < run.groups.size(); ++g) {
        GroupParams& group = tree.groups[g];
        const GroupParams& runGroup = run.groups[groupCursor];
        if (group.name != runGroup.name) continue;
        std::size_t boardCursor = 0;
        for (std::size_t b = 0; b < group.nodes.size() && boardCursor < runGroup.nodes.size(); ++b) {
            // With tree ips A, B, C and run ips A, C, board B is passed over and positions 0 and 2
            // are taken.
            if (group.nodes[b].ip != runGroup.nodes[boardCursor].ip) continue;
            group.nodes[b] = runGroup.nodes[boardCursor];
            ++boardCursor;
            taken.emplace_back(g, b);
        }
        ++groupCursor;
    }
    return taken;
}
