// Putting a run's results back into the board list it was collected from.

#include "operations/merge.h"
#include "support/node_fixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

// Table-driven check that a run's records land on the right boards of the tree they came from.
// Each case pairs a full tree with the run's list, often shorter or reordered, and the positions
// expected to be filled. The loop stamps the run's records, merges them into a copy of the tree,
// then compares both the returned positions and every board of the tree.
struct MergeCase {
    const char* what;
    NodeList tree;
    NodeList run;
    // Group index, then board index, counted in the tree and not in the run: with B unticked, the
    // run's second group C is expected at {2, 0}. Compared as a vector, so order counts too.
    std::vector<std::pair<std::size_t, std::size_t>> taken;
};

TEST(MergeRunResults, CopiesRunRecordsByTheCursorRules) {
    const MergeCase cases[] = {
        {"unticked middle group is passed over",
         {{Group("A", {Board("1", "a"), Board("2", "b")}), Group("B", {Board("3", "c")}), Group("C", {Board("4", "d")})}},
         {{Group("A", {Board("1", "a"), Board("2", "b")}), Group("C", {Board("4", "d")})}},
         {{0, 0}, {0, 1}, {2, 0}}},
        {"only the first group ran",
         {{Group("A", {Board("1", "a")}), Group("B", {Board("2", "b")}), Group("C", {Board("3", "c")})}},
         {{Group("A", {Board("1", "a")})}},
         {{0, 0}}},
        {"unticked board within a group",
         {{Group("A", {Board("1", "a"), Board("2", "b"), Board("3", "c")})}},
         {{Group("A", {Board("1", "a"), Board("3", "c")})}},
         {{0, 0}, {0, 2}}},
        {"two boards with one ip pair in order",
         {{Group("A", {Board("1", "first"), Board("1", "second")})}},
         {{Group("A", {Board("1", "first"), Board("1", "second")})}},
         {{0, 0}, {0, 1}}},
        {"group cursor never goes back",
         {{Group("A", {Board("1", "a")}), Group("C", {Board("2", "b")})}},
         {{Group("C", {Board("2", "b")}), Group("A", {Board("1", "a")})}},
         {{1, 0}}},
        {"board cursor waits for its ip",
         {{Group("A", {Board("1", "a"), Board("2", "b")})}},
         {{Group("A", {Board("9", "x"), Board("2", "b")})}},
         {}},
        {"a second group of the same name is not matched again",
         {{Group("A", {Board("1", "a")}), Group("A", {Board("1", "a")})}},
         {{Group("A", {Board("1", "a")})}},
         {{0, 0}}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.what);
        NodeList run = c.run;
        for (GroupParams& group : run.groups) {
            for (NodeParams& node : group.nodes) {
                // The stamp carries the record's own name, so two boards sharing ip "1" still show
                // which record each received: "new first" or "new second".
                node.checkTime = "new " + node.name;
                node.boardTime = "board";
                node.difference = "00:00:01";
            }
        }
        NodeList tree = c.tree;
        EXPECT_EQ(MergeRunResults(tree, run), c.taken);

        // A set only for lookup by position; the order was already checked above.
        const std::set<std::pair<std::size_t, std::size_t>> taken(c.taken.begin(), c.taken.end());
        for (std::size_t g = 0; g < tree.groups.size(); ++g) {
            for (std::size_t b = 0; b < tree.groups[g].nodes.size(); ++b) {
                const NodeParams& node = tree.groups[g].nodes[b];
                EXPECT_EQ(node.name, c.tree.groups[g].nodes[b].name) << g << "," << b;
                // Boards outside the expected positions must stay empty, which catches a record
                // written but not reported.
                EXPECT_EQ(node.checkTime, taken.count({g, b}) ? "new " + node.name : "") << g << "," << b;
                EXPECT_EQ(node.difference, taken.count({g, b}) ? "00:00:01" : "") << g << "," << b;
            }
        }
    }
}

}  // namespace
