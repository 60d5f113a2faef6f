/*
 * Searches, trims, compares and counts the board list. Contains and Remove identify a board by
 * name and ip together, in whatever group it lies, while the equality operators compare every
 * field and, through the vectors, the order of groups and boards.
 */
#include "store/node_list.h"

#include <algorithm>

bool NodeList::Contains(NodeParams node) const {
    for (const GroupParams& group : groups) {
        for (const NodeParams& each : group.nodes) {
            if (each.name == node.name && each.ip == node.ip) return true;
        }
    }
    return false;
}

// `node` is a copy, so a board of this very list may be passed: remove_if moves elements over one
// another while the comparison still needs the name and ip.
void NodeList::Remove(NodeParams node) {
    for (GroupParams& group : groups) {
        auto& nodes = group.nodes;
        nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                                   [&](const NodeParams& each) {
                                       return each.name == node.name && each.ip == node.ip;
                                   }),
                    nodes.end());
    }
    // Groups without boards go too, also those that were empty before.
    groups.erase(std::remove_if(groups.begin(), groups.end(),
                                [](const GroupParams& group) { return group.nodes.empty(); }),
                 groups.end());
}

// Includes the sealed flag: equal password texts differ in meaning when one is an unopened line.
bool operator==(const NodeParams& a, const NodeParams& b) {
    return a.ip == b.ip && a.name == b.name && a.login == b.login && a.password == b.password &&
           a.boardTime == b.boardTime && a.checkTime == b.checkTime && a.difference == b.difference &&
           a.passwordSealed == b.passwordSealed;
}

bool operator==(const GroupParams& a, const GroupParams& b) {
    return a.name == b.name && a.nodes == b.nodes;
}

bool operator==(const NodeList& a, const NodeList& b) {
    return a.groups == b.groups;
}

int BoardCount(const NodeList& list) {
    std::size_t boards = 0;
    for (const GroupParams& group : list.groups) boards += group.nodes.size();
    return static_cast<int>(boards);
}
