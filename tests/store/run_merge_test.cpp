// Putting a run's results back into the board list it was collected from.

#include "store/run_merge.h"
#include "support/node_fixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

// Builds the place of a matched board from zero-based indexes into the tree; a board that finds no
// match is written as std::nullopt in the tables instead.
MergedPlace Place(std::size_t group, std::size_t board) { return std::make_pair(group, board); }

// The places are listed in run order across all groups, so a run with groups of two and one boards
// has three entries, and each entry points into the tree, not into the run.
struct MergeCase {
    const char* what;
    NodeList tree;
    NodeList run;
    std::vector<MergedPlace> places;  // for each board of the run
};

// The rows fix how far a failed match reaches. Groups match by name and only forwards: once C is
// found at index 1, A at index 0 is behind the cursor and gets no place. Within a group, the
// unknown ip 9 also costs the following board 2 its place, yet a later group B is still matched.
// Of two groups named A only the first is tried, so board 2 in the second stays unplaced.
TEST(MergeRunResults, CopiesRunRecordsByTheCursorRules) {
    const MergeCase cases[] = {
        {"unticked middle group is passed over",
         {{Group("A", {Board("1", "a"), Board("2", "b")}), Group("B", {Board("3", "c")}), Group("C", {Board("4", "d")})}},
         {{Group("A", {Board("1", "a"), Board("2", "b")}), Group("C", {Board("4", "d")})}},
         {Place(0, 0), Place(0, 1), Place(2, 0)}},
        {"only the first group ran",
         {{Group("A", {Board("1", "a")}), Group("B", {Board("2", "b")}), Group("C", {Board("3", "c")})}},
         {{Group("A", {Board("1", "a")})}},
         {Place(0, 0)}},
        {"unticked board within a group",
         {{Group("A", {Board("1", "a"), Board("2", "b"), Board("3", "c")})}},
         {{Group("A", {Board("1", "a"), Board("3", "c")})}},
         {Place(0, 0), Place(0, 2)}},
        {"two boards with one ip pair in order",
         {{Group("A", {Board("1", "first"), Board("1", "second")})}},
         {{Group("A", {Board("1", "first"), Board("1", "second")})}},
         {Place(0, 0), Place(0, 1)}},
        // The address alone would give the first board the second's record, name and password.
        {"the second of two boards with one ip ran alone",
         {{Group("A", {Board("1", "first"), Board("1", "second"), Board("2", "c")})}},
         {{Group("A", {Board("1", "second"), Board("2", "c")})}},
         {Place(0, 1), Place(0, 2)}},
        {"boards equal in ip and name pair by place among them",
         {{Group("A", {Board("1", "x"), Board("1", "y"), Board("1", "x")})}},
         {{Group("A", {Board("1", "y"), Board("1", "x")})}},
         {Place(0, 1), Place(0, 2)}},
        {"group cursor never goes back",
         {{Group("A", {Board("1", "a")}), Group("C", {Board("2", "b")})}},
         {{Group("C", {Board("2", "b")}), Group("A", {Board("1", "a")})}},
         {Place(1, 0), std::nullopt}},
        {"board cursor waits for its ip",
         {{Group("A", {Board("1", "a"), Board("2", "b")})}},
         {{Group("A", {Board("9", "x"), Board("2", "b")})}},
         {std::nullopt, std::nullopt}},
        // A hand-edited file: a board the merge cannot place leaves the others' places as they are.
        {"a second group of the same name is not matched again",
         {{Group("A", {Board("1", "a")}), Group("A", {Board("2", "b")}), Group("B", {Board("3", "c")})}},
         {{Group("A", {Board("2", "b")}), Group("B", {Board("3", "c")})}},
         {std::nullopt, Place(2, 0)}},
        {"an unplaced board keeps the later boards' places",
         {{Group("A", {Board("1", "a")}), Group("B", {Board("3", "c")})}},
         {{Group("A", {Board("9", "x")}), Group("B", {Board("3", "c")})}},
         {std::nullopt, Place(1, 0)}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases are const and the original tree is needed for comparison below, so the run and
        // the tree are both changed as copies.
        NodeList run = c.run;
        for (GroupParams& group : run.groups) {
            for (NodeParams& node : group.nodes) {
                // The board's own name goes into the time, so a record copied to the wrong board
                // shows up: "new second" landing on the board "first" fails the check.
                node.checkTime = "new " + node.name;
                node.boardTime = "board";
                node.difference = "00:00:01";
            }
        }
        NodeList tree = c.tree;
        // The call both returns the places and writes into the tree; the loops below check the
        // writing separately.
        EXPECT_EQ(MergeRunResults(tree, run), c.places);

        // Holds the tree positions that should have received a record. Unplaced boards add
        // nothing, so no tree board is expected to change on their account.
        std::set<std::pair<std::size_t, std::size_t>> taken;
        for (const MergedPlace& place : c.places)
            if (place) taken.insert(*place);
        // Every board of the tree is visited, not just the matched ones, so that a stray write to
        // an unticked board is caught as well.
        for (std::size_t g = 0; g < tree.groups.size(); ++g) {
            for (std::size_t b = 0; b < tree.groups[g].nodes.size(); ++b) {
                const NodeParams& node = tree.groups[g].nodes[b];
                EXPECT_EQ(node.name, c.tree.groups[g].nodes[b].name) << g << "," << b;
                // With boards x, y, x and places 1 and 2, the first x must keep an empty time
                // while the last one gets "new x"; the name alone could not tell them apart.
                EXPECT_EQ(node.checkTime, taken.count({g, b}) ? "new " + node.name : "") << g << "," << b;
                EXPECT_EQ(node.difference, taken.count({g, b}) ? "00:00:01" : "") << g << "," << b;
            }
        }
    }
}

}  // namespace
