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
// rows and list then cannot disagree, and ten thousand boards are not held twice. Every change
// of the list's shape is followed at once by a rebuild of the rows, so a view never outlives
// its entry.
template <>
class treeNodeData<NodeParams> : public wxClientData {
public:
    explicit treeNodeData(const NodeParams& record) : value(record) {}

    const NodeParams& value;
};

class treeGroupList : public wxTreeListCtrl {
public:
    explicit treeGroupList(wxWindow* parent);

    NodeList& nodes() { return nodeList; }
    const NodeList& nodes() const { return nodeList; }

    // Loads the node file and rebuilds the rows, all ticked. A node file that cannot be read
    // leaves the list empty and is kept in unreadableNodeFile().
    void FillFromFile();
    // Why the node file could not be read when the list was last loaded; empty when it was read
    // (or was missing).
    const std::optional<FileError>& unreadableNodeFile() const { return unreadableNodeFile_; }
    // Rebuilds the rows from the board list, all unticked and collapsed.
    void RebuildFromList();
    // Copies of the groups whose rows are not unticked, each with its boards whose rows are not
    // unticked.
    NodeList CollectChecked() const;
    // Takes a run's boards back into the list and the rows' records.
    void MergeResults(NodeList run);
    // Writes the check results of every board into columns 2 to 4.
    void ShowResults();
    // Puts a typed board into the group "Добавленные узлы", refusing duplicates and malformed
    // addresses with a message. The caller rebuilds and saves.
    void AddNode(NodeParams node);
    // Writes the node file from the rows' records, in row order. Throws FileError. While the
    // list was not read from the node file because it could not be read, that file is never
    // replaced: still unreadable, the read's FileError is thrown; readable by now and holding
    // groups, the list is loaded from it instead, nothing is written and the result is false.
    bool SaveToFile();

    void OnItemChecked(wxTreeListEvent& event);

private:
    void BuildRows(wxCheckBoxState state);

    NodeList nodeList;
    std::optional<FileError> unreadableNodeFile_;
};
