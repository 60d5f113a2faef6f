#pragma once
// The program's one long-lived board list: loaded from and saved to the node file, edited,
// merged with a run's results, with the marks of the boards in trouble. The tree shows it; the
// unattended run without a display reads it alone.

#include "store/file_error.h"
#include "store/node_list.h"
#include "store/run_merge.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a board's last run left it with: all well, failed (unreachable, a refused login or
// reply, a wrong board type), or checked with a clock that differs from the computer's.
enum class TroubleKind { None, Failed, Off };

struct BoardTrouble {
    TroubleKind kind = TroubleKind::None;
    std::string reason;  // UTF-8, for the row's tool tip; empty for None
};

// A board's mark by the board's identity: its group, address and name, and where boards of the
// list share all three, its place among them (0 for the first).
struct MarkedBoard {
    std::string group;
    std::string ip;
    std::string name;
    std::size_t among = 0;
    BoardTrouble trouble;
};

// Where each board of a run went in the list, in the run's order: (group, board), or none for a
// board the merge could not place.
using RunPlaces = std::vector<MergedPlace>;

// Why a typed board was not added.
enum class AddRefusal { None, Duplicate, MalformedAddress };

class BoardList {
public:
    const NodeList& nodes() const { return nodes_; }

    // Loads the node file (NodeFilePath()) in place of the list. A file that cannot be read
    // leaves the list empty and is kept in unreadableNodeFile().
    void Load();
    // Why the node file could not be read when the list was last loaded; empty when it was read
    // (or was missing).
    const std::optional<FileError>& unreadableNodeFile() const { return unreadableNodeFile_; }
    // Takes `list` as the board list.
    void Replace(NodeList list);

    // Which groups and boards are ticked, in list order: a group's own tick, and its boards'.
    struct Ticks {
        std::vector<bool> groups;
        std::vector<std::vector<bool>> boards;
    };
    // Every group and board ticked.
    Ticks AllTicked() const;
    // Copies of the ticked groups, each with its ticked boards.
    NodeList Collect(const Ticks& ticks) const;
    // The list itself for a run when `ticks` ticks every group and board of a list that has
    // groups: the run's check writes its results straight into the records (only their texts
    // change, never the list's shape), so thousands of boards are not copied. Null otherwise:
    // the run takes Collect's copy.
    NodeList* WholeListForRun(const Ticks& ticks);
    // Where each board of a run over WholeListForRun's list went: each stayed in its own place.
    RunPlaces WholeListPlaces() const;
    // Takes a run's boards back into the list (as MergeRunResults); returns where each of the
    // run's boards went, in the run's order.
    RunPlaces MergeResults(const NodeList& run);

    // Puts a typed board into the group "Добавленные узлы", made at the end of the list when
    // missing; a board with the name and ip of one in the list, or an ip that is not four
    // numbers, is refused.
    AddRefusal Add(NodeParams node);
    // Removes every board with the name and ip of `board`, and every group left without boards.
    void Remove(NodeParams board);
    // Writes the node file, in list order. Throws FileError. While the list was not read from
    // the node file because it could not be read, that file is never replaced: still
    // unreadable, the read's FileError is thrown; readable by now and holding groups, the list
    // is loaded from it instead, nothing is written and the result is false.
    bool Save();

    // Takes what the last run left each of its boards with (one entry per board of the run, in
    // its order; empty for a board the run did not reach, which keeps its mark). `places` are
    // the boards' places in the list, as MergeResults returned them.
    void TakeTroubles(const RunPlaces& places, const std::vector<std::optional<BoardTrouble>>& troubles);
    // Replaces every mark with `marks` (boards in trouble; any other board has none). Marks are
    // kept by the boards' identities, so those of boards not in the list wait for them.
    void ReplaceTroubles(const std::vector<MarkedBoard>& marks);
    // The mark of `board`, an entry of the list's group named `group`.
    BoardTrouble TroubleOf(const std::string& group, const NodeParams& board) const;
    // Calls `visit` with every board's place and its mark's kind, in list order.
    void ForEachMark(const std::function<void(std::size_t group, std::size_t board, TroubleKind kind)>& visit) const;

private:
    // Keeps `trouble` as the mark of the board `among` places into those of its identity.
    void KeepTrouble(const std::string& identity, std::size_t among, const BoardTrouble& trouble,
                     std::map<std::string, std::shared_ptr<const std::string>>& reasons);

    NodeList nodes_;
    std::optional<FileError> unreadableNodeFile_;
    // A board's mark as it is kept: boards with the same reason share its text.
    struct KeptTrouble {
        TroubleKind kind = TroubleKind::None;
        std::shared_ptr<const std::string> reason;
    };
    // The boards' marks by group, address and name, and by place among the boards that share
    // those, so that they outlive every edit. Only identities with a mark are held.
    std::map<std::string, std::vector<KeptTrouble>> troubles_;
};
