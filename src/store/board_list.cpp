/*
 * Keeps the board list together with the trouble marks of its boards, and hands the list to a run
 * and takes it back. A run works on the list itself or on Collect's copy; the places from
 * WholeListPlaces or MergeResults then tell TakeTroubles which board each outcome belongs to.
 * Those places are plain indices, so the list must keep its shape until TakeTroubles has used
 * them. Marks live apart from the records, under identity text and ordinal, and so survive a
 * reload. A failed Load leaves an error behind that Save consults before it writes.
 */
#include "store/board_list.h"

#include "store/cp1251.h"
#include "store/node_file.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

namespace {

// The identity a board's trouble mark is kept by: group, address and name, which no record text
// can blur since none holds a line end.
std::string TroubleKey(const std::string& group, const std::string& ip, const std::string& name) {
    return group + '\n' + ip + '\n' + name;
}
std::string TroubleKey(const std::string& group, const NodeParams& board) {
    return TroubleKey(group, board.ip, board.name);
}

// Only the form is checked: four numbers, each part as sscanf reads it (leading blanks skipped,
// no range, anything after the fourth number ignored).
bool AddressHasFourNumbers(const std::string& ip) {
    int a = 0, b = 0, c = 0, d = 0;
    return std::sscanf(ip.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d) == 4;
}

}  // namespace

void BoardList::Load() {
    // Emptied before the read, so that a read that throws leaves none of the boards held before.
    // The marks in troubles_ stay, since they do not point into the records.
    nodes_ = NodeList();
    unreadableNodeFile_.reset();
    try {
        LoadNodeFile(nodes_);
    } catch (const FileError& error) {
        unreadableNodeFile_ = error;
    }
}

void BoardList::Replace(NodeList list) {
    nodes_ = std::move(list);
}

BoardList::Ticks BoardList::AllTicked() const {
    Ticks ticks;
    ticks.groups.assign(nodes_.groups.size(), true);
    for (const GroupParams& group : nodes_.groups) ticks.boards.emplace_back(group.nodes.size(), true);
    return ticks;
}

NodeList BoardList::Collect(const Ticks& ticks) const {
    NodeList result;
    // The ticks may differ in size from the list: a group or board that has no tick entry counts
    // as unticked.
    for (std::size_t g = 0; g < nodes_.groups.size() && g < ticks.groups.size() && g < ticks.boards.size(); ++g) {
        if (!ticks.groups[g]) continue;
        const GroupParams& group = nodes_.groups[g];
        const std::vector<bool>& boardTicks = ticks.boards[g];
        GroupParams taken;
        taken.name = group.name;
        // The run's copy is sized exactly: with thousands of boards, the spare room of a
        // growing vector would cost megabytes for the length of the run.
        taken.nodes.reserve(static_cast<std::size_t>(std::count(boardTicks.begin(), boardTicks.end(), true)));
        for (std::size_t b = 0; b < group.nodes.size() && b < boardTicks.size(); ++b)
            if (boardTicks[b]) taken.nodes.push_back(group.nodes[b]);
        // A ticked group goes in even when none of its boards is ticked, while ticked boards of an
        // unticked group stay out.
        result.groups.push_back(std::move(taken));
    }
    return result;
}

NodeList* BoardList::WholeListForRun(const Ticks& ticks) {
    // Sizes must agree exactly, unlike in Collect: ticks for 2 groups do not cover a list of 3,
    // and the result is null.
    if (nodes_.groups.empty() || ticks.groups.size() != nodes_.groups.size() ||
        ticks.boards.size() != nodes_.groups.size())
        return nullptr;
    for (std::size_t g = 0; g < nodes_.groups.size(); ++g) {
        const std::vector<bool>& boardTicks = ticks.boards[g];
        if (!ticks.groups[g] || boardTicks.size() != nodes_.groups[g].nodes.size() ||
            std::find(boardTicks.begin(), boardTicks.end(), false) != boardTicks.end())
            return nullptr;
    }
    return &nodes_;
}

RunPlaces BoardList::WholeListPlaces() const {
    RunPlaces places;
    places.reserve(static_cast<std::size_t>(BoardCount(nodes_)));
    for (std::size_t g = 0; g < nodes_.groups.size(); ++g)
        for (std::size_t b = 0; b < nodes_.groups[g].nodes.size(); ++b) places.emplace_back(std::make_pair(g, b));
    return places;
}

RunPlaces BoardList::MergeResults(const NodeList& run) {
    return MergeRunResults(nodes_, run);
}

AddRefusal BoardList::Add(NodeParams node) {
    if (nodes_.Contains(node)) return AddRefusal::Duplicate;
    if (!AddressHasFourNumbers(node.ip)) return AddRefusal::MalformedAddress;
    const std::string addedGroup = Cp1251("Добавленные узлы");
    auto group = std::find_if(nodes_.groups.begin(), nodes_.groups.end(),
                              [&](const GroupParams& each) { return each.name == addedGroup; });
    if (group == nodes_.groups.end()) {
        nodes_.groups.push_back(GroupParams{addedGroup, {}});
        // push_back may move the groups to new memory, which invalidates the old iterator, so it
        // is taken afresh.
        group = std::prev(nodes_.groups.end());
    }
    group->nodes.push_back(std::move(node));
    return AddRefusal::None;
}

void BoardList::Remove(NodeParams board) {
    // The board comes by value, so a caller may pass an entry of the list itself: the copy
    // outlives that entry's removal.
    nodes_.Remove(std::move(board));
}

bool BoardList::Save() {
    if (unreadableNodeFile_) {
        // The list holds none of the file's boards: written, it would replace them.
        if (!ReadNodeFile(NodeFilePath()).groups.empty()) {
            // Load replaces the list, so edits made since the failed read give way to the file's
            // boards.
            Load();
            return false;
        }
        // Reached only when the file now reads without groups: writing over it loses no boards,
        // and later saves skip this check.
        unreadableNodeFile_.reset();
    }
    WriteNodeFile(NodeFilePath(), nodes_);
    return true;
}

void BoardList::KeepTrouble(const std::string& identity, std::size_t among, const BoardTrouble& trouble,
                            std::map<std::string, std::shared_ptr<const std::string>>& reasons) {
    if (trouble.kind == TroubleKind::None) {
        const auto kept = troubles_.find(identity);
        if (kept == troubles_.end() || among >= kept->second.size()) return;
        // The slot is emptied, not erased: erasing it would shift the marks of later boards of
        // this identity onto their neighbours.
        kept->second[among] = KeptTrouble();
        if (std::all_of(kept->second.begin(), kept->second.end(),
                        [](const KeptTrouble& each) { return each.kind == TroubleKind::None; }))
            troubles_.erase(kept);
        return;
    }
    // A run of thousands of failing boards has few distinct reasons.
    std::shared_ptr<const std::string>& reason = reasons[trouble.reason];
    if (!reason) reason = std::make_shared<const std::string>(trouble.reason);
    std::vector<KeptTrouble>& places = troubles_[identity];
    // The gap is filled with empty marks: `among` 2 for a new identity gives three slots, of which
    // 0 and 1 hold None.
    if (places.size() <= among) places.resize(among + 1);
    places[among] = KeptTrouble{trouble.kind, reason};
}

void BoardList::TakeTroubles(const RunPlaces& places, const std::vector<std::optional<BoardTrouble>>& troubles) {
    // Each board's place among the boards of its identity, counted over the whole list in order
    // for the identities the run touched.
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> runIndex;
    std::map<std::string, std::size_t> seen;
    for (std::size_t index = 0; index < places.size() && index < troubles.size(); ++index) {
        if (!places[index] || !troubles[index]) continue;
        // Should two boards of the run have gone to the same place, the later one's trouble
        // counts.
        runIndex[*places[index]] = index;
        const auto [group, board] = *places[index];
        seen.emplace(TroubleKey(nodes_.groups[group].name, nodes_.groups[group].nodes[board]), 0);
    }
    std::map<std::string, std::shared_ptr<const std::string>> reasons;
    for (std::size_t g = 0; g < nodes_.groups.size() && !runIndex.empty(); ++g) {
        for (std::size_t b = 0; b < nodes_.groups[g].nodes.size(); ++b) {
            const std::string identity = TroubleKey(nodes_.groups[g].name, nodes_.groups[g].nodes[b]);
            const auto counted = seen.find(identity);
            if (counted == seen.end()) continue;
            // Counted for boards outside the run too, or a mark would land on the wrong twin: when
            // three boards share an identity and only the third ran, the first two move the count
            // to 2 and its trouble goes into slot 2.
            const std::size_t among = counted->second++;
            const auto ran = runIndex.find({g, b});
            if (ran != runIndex.end()) KeepTrouble(identity, among, *troubles[ran->second], reasons);
        }
    }
}

void BoardList::ReplaceTroubles(const std::vector<MarkedBoard>& marks) {
    troubles_.clear();
    std::map<std::string, std::shared_ptr<const std::string>> reasons;
    for (const MarkedBoard& mark : marks) KeepTrouble(TroubleKey(mark.group, mark.ip, mark.name), mark.among, mark.trouble, reasons);
}

BoardTrouble BoardList::TroubleOf(const std::string& groupName, const NodeParams& record) const {
    if (troubles_.empty()) return BoardTrouble();
    const auto kept = troubles_.find(TroubleKey(groupName, record));
    if (kept == troubles_.end()) return BoardTrouble();
    // The board's place among the boards of its identity before it in the list.
    std::size_t among = 0;
    for (const GroupParams& group : nodes_.groups) {
        for (const NodeParams& board : group.nodes) {
            // Compared by address, not by content, to tell twins apart: `record` must be the
            // list's own entry, as a copy of it finds no mark.
            if (&board == &record) {
                if (among >= kept->second.size() || kept->second[among].kind == TroubleKind::None) return BoardTrouble();
                // The reason can be dereferenced because KeepTrouble stores a text with every kind
                // other than None.
                return BoardTrouble{kept->second[among].kind, *kept->second[among].reason};
            }
            among += group.name == groupName && board.ip == record.ip && board.name == record.name;
        }
    }
    return BoardTrouble();
}

void BoardList::ForEachMark(const std::function<void(std::size_t group, std::size_t board, TroubleKind kind)>& visit) const {
    // A board's place among its identity's boards is counted only for identities with a mark.
    std::map<std::string, std::size_t> seen;
    for (std::size_t g = 0; g < nodes_.groups.size(); ++g) {
        const GroupParams& group = nodes_.groups[g];
        for (std::size_t b = 0; b < group.nodes.size(); ++b) {
            TroubleKind kind = TroubleKind::None;
            if (!troubles_.empty()) {
                const auto kept = troubles_.find(TroubleKey(group.name, group.nodes[b]));
                if (kept != troubles_.end()) {
                    // Advances for every board of a marked identity, with or without a mark of its
                    // own, so the ordinals match those of TakeTroubles. One pass serves all
                    // boards, where TroubleOf would walk the list anew for each.
                    const std::size_t among = seen[kept->first]++;
                    if (among < kept->second.size()) kind = kept->second[among].kind;
                }
            }
            visit(g, b, kind);
        }
    }
}
