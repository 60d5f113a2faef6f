#pragma once
// The board tree of the main window: groups with their boards, a check box on every row, the
// results of the last check in columns 2 to 4. It holds the program's board list and shows it;
// the list's own rules are BoardList's.

#include "store/board_list.h"
#include "store/board_search.h"
#include "store/file_error.h"
#include "store/node_list.h"

#include <wx/imaglist.h>
#include <wx/treelist.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Orders board rows by the value of a time or difference column instead of its text, and rows
// of other columns by their text.
class BoardRowComparator : public wxTreeListItemComparator {
public:
    int Compare(wxTreeListCtrl* tree, unsigned column, wxTreeListItem first, wxTreeListItem second) override;
};

class BoardCellsModel;

class treeGroupList : public wxTreeListCtrl {
public:
    explicit treeGroupList(wxWindow* parent);
    ~treeGroupList() override;

    // The text of a cell. The rows hold only the name of a board: its other columns are read
    // from its record as they are drawn (this hides the toolkit's own, which knows only the
    // texts the rows hold).
    wxString GetItemText(wxTreeListItem row, unsigned column = 0) const;

    // The board list, read-only: it changes only through the operations below, which keep the
    // rows' views valid.
    const NodeList& nodes() const { return boards_.nodes(); }

    // Loads the node file and rebuilds the rows, all ticked. A node file that cannot be read
    // leaves the list empty and is kept in unreadableNodeFile().
    void FillFromFile();
    // Why the node file could not be read when the list was last loaded; empty when it was read
    // (or was missing).
    const std::optional<FileError>& unreadableNodeFile() const { return boards_.unreadableNodeFile(); }
    // Takes `list` as the board list and rebuilds the rows, all unticked and collapsed.
    void ReplaceList(NodeList list);
    // Copies of the groups whose rows are not unticked, each with its boards whose rows are not
    // unticked.
    NodeList CollectChecked() const;
    // The list itself for a run when every row is ticked (see BoardList::WholeListForRun: no
    // copy of thousands of boards), null when the run takes CollectChecked's copy.
    NodeList* WholeListForRun();
    // Takes back a run over WholeListForRun's list, whose results the records hold already:
    // returns each board's own place, as MergeResults would.
    RunPlaces WholeListRunPlaces() const { return boards_.WholeListPlaces(); }
    // Takes a run's boards back into the list and the rows' records; returns where each of the
    // run's boards went, in the run's order (as BoardList::MergeResults).
    RunPlaces MergeResults(NodeList run);
    // Shows the check results of every board in columns 2 to 4.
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

    // Takes what the last run left each of its boards with (one entry per board of the run, in
    // its order; empty for a board the run did not reach, which keeps its mark) and marks the
    // rows. `places` are the boards' places in the list, as MergeResults returned them.
    void TakeTroubles(const RunPlaces& places, const std::vector<std::optional<BoardTrouble>>& troubles);
    // Replaces every mark with `marks` (boards in trouble; any other board has none). Marks are
    // kept by the boards' identities, so those of boards not in the list wait for them.
    void ReplaceTroubles(const std::vector<MarkedBoard>& marks);
    // The mark of a board row from its last run.
    BoardTrouble TroubleOf(wxTreeListItem row) const;
    // Ticks exactly the boards whose last run failed or found a difference, unticks every other
    // row; returns how many boards it ticked.
    int TickTroubled();

    // The board row at `place`, or an invalid item.
    wxTreeListItem BoardRow(BoardPlace place) const;
    // The place of the selected board row, if a board row is selected.
    std::optional<BoardPlace> SelectedBoard() const;
    // Selects the board at `place`, opens its group and scrolls it into view.
    void ShowBoard(BoardPlace place);
    // Printable characters typed in the tree go to `handler` instead of the toolkit's own search
    // box, which cannot read the name column.
    void SendTypingTo(std::function<void(const wxString& typed)> handler);

private:
    // Which rows are ticked, in list order.
    BoardList::Ticks RowTicks() const;
    // Rebuilds the rows from the board list, all unticked and collapsed.
    void RebuildFromList();
    void BuildRows(wxCheckBoxState state);

    // The name and address columns as wide as their longest texts, and never narrower than
    // 200 and 100 pixels.
    void FitNameAndAddressColumns();
    // Shows each board row's trouble mark as its icon.
    void ShowTroubles();
    // Calls `visit` with every board row and its mark's kind, in list order.
    template <typename Visit>
    void ForEachBoardMark(Visit visit) const;
#ifndef __WXGTK__
    void OnMouseMove(wxMouseEvent& event);
#endif
    void OnChar(wxKeyEvent& event);

    BoardList boards_;
    // The view's model, owned by the view.
    BoardCellsModel* cells_ = nullptr;
    wxImageList troubleIcons_;
    BoardRowComparator comparator_;
    std::function<void(const wxString&)> typingHandler_;
};
