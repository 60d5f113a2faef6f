#include "store/run_merge.h"

#include <string>
#include <unordered_map>

namespace {

// How many boards of the group hold each ip: a board whose ip is held once is known by it alone.
std::unordered_map<std::string, int> BoardsPerAddress(const GroupParams& group) {
    std::unordered_map<std::string, int> boards;
    for (const NodeParams& board : group.nodes) ++boards[board.ip];
    return boards;
}

}  // namespace

std::vector<MergedPlace> MergeRunResults(NodeList& tree, const NodeList& run) {
    std::vector<MergedPlace> places;
    places.reserve(static_cast<std::size_t>(BoardCount(run)));
    std::size_t groupCursor = 0;
    for (std::size_t g = 0; g < tree.groups.size() && groupCursor < run.groups.size(); ++g) {
        GroupParams& group = tree.groups[g];
        const GroupParams& runGroup = run.groups[groupCursor];
        if (group.name != runGroup.name) continue;
        const std::unordered_map<std::string, int> perAddress = BoardsPerAddress(group);
        std::size_t boardCursor = 0;
        for (std::size_t b = 0; b < group.nodes.size() && boardCursor < runGroup.nodes.size(); ++b) {
            const NodeParams& runBoard = runGroup.nodes[boardCursor];
            if (group.nodes[b].ip != runBoard.ip) continue;
            if (perAddress.at(runBoard.ip) > 1 && group.nodes[b].name != runBoard.name) continue;
            group.nodes[b] = runBoard;
            ++boardCursor;
            places.emplace_back(std::make_pair(g, b));
        }
        // The group's boards the cursor could not place.
        places.resize(places.size() + (runGroup.nodes.size() - boardCursor));
        ++groupCursor;
    }
    // The groups no tree group took.
    for (; groupCursor < run.groups.size(); ++groupCursor) places.resize(places.size() + run.groups[groupCursor].nodes.size());
    return places;
}
