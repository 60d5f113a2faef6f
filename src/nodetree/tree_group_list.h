#pragma once
// The board tree of the main window: groups with their boards, a check box on every row, the
// results of the last check in columns 2 to 4. It owns the program's board list.

#include "store/file_error.h"
#include "store/node_list.h"

#include <wx/treelist.h>

#include <optional>

// The record a row carries: GroupParams (name only, no boards) on group rows, NodeParams on
// board rows. A row is a board row exactly when its data is a treeNodeData<NodeParams>.
template <typename T>
class treeNodeData : public wxClientData {
public:
    explicit treeNodeData(const T& record) : value(record) {}

    T value;
};

// A board row's record is a view of the board's entry in the tree's list rather than a copy:
// rows and list then cannot disagree, and ten thousand boards are not held twice. The list is
// changed only by the tree's own operations, each of which rebuilds the rows at once when it
// changes the list's shape, so a view never outlives its entry.
template <>
class treeNodeData<NodeParams> : public wxClientData {
public:
    explicit treeNodeData(const NodeParams& record) : value(record) {}

    const NodeParams& value;
};

class treeGroupList : public wxTreeListCtrl {
public:
    explicit treeGroupList(wxWindow* parent);

    // The board list, read-only: it changes only through the operations below, which keep the
    // rows' views valid.
    const NodeList& nodes() const { return nodeList; }

    // Loads the node file and rebuilds the rows, all ticked. A node file that cannot be read
    // leaves the list empty and is kept in unreadableNodeFile().
    void FillFromFile();
    // Why the node file could not be read when the list was last loaded; empty when it was read
    // (or was missing).
    const std::optional<FileError>& unreadableNodeFile() const { return unreadableNodeFile_; }
    // Takes `list` as the board list and rebuilds the rows, all unticked and collapsed.
    void ReplaceList(NodeList list);
    // Copies of the groups whose rows are not unticked, each with its boards whose rows are not
    // unticked.
    NodeList CollectChecked() const;
    // Takes a run's boards back into the list and the rows' records.
    void MergeResults(NodeList run);
    // Writes the check results of every board into columns 2 to 4.
    void ShowResults();
    // Puts a typed board into the group "Добавленные узлы", refusing duplicates and malformed
    // addresses with a message. Added or refused, the rows are then rebuilt, all unticked and
    // collapsed, as after every edit by hand. The caller saves.
    void AddNode(NodeParams node);
    // Removes every board with the name and ip of `board`, and every group left without boards,
    // then rebuilds the rows, all unticked and collapsed. The caller saves. `board` is a copy:
    // a row's record is a view that the removal ends.
    void RemoveNode(NodeParams board);
    // Writes the node file from the rows' records, in row order. Throws FileError. While the
    // list was not read from the node file because it could not be read, that file is never
    // replaced: still unreadable, the read's FileError is thrown; readable by now and holding
    // groups, the list is loaded from it instead, nothing is written and the result is false.
    bool SaveToFile();

    void OnItemChecked(wxTreeListEvent& event);

private:
    // Rebuilds the rows from the board list, all unticked and collapsed.
    void RebuildFromList();
    void BuildRows(wxCheckBoxState state);
    // Appends `node` to the group "Добавленные узлы", made at the end of the list when missing.
    void PutIntoAddedGroup(NodeParams node);

    NodeList nodeList;
    std::optional<FileError> unreadableNodeFile_;
};
