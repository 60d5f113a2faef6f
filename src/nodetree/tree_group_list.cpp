#include "nodetree/tree_group_list.h"

#include "gui/record_text.h"
#include "nodetree/cell_values.h"

#include <wx/artprov.h>
#include <wx/dataview.h>
#include <wx/msgdlg.h>

#ifdef __WXGTK__
#include "nodetree/tree_accessibility_gtk.h"

#include <gtk/gtk.h>
#else
#include "nodetree/tree_accessibility_msw.h"
#endif


#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {


enum Column { kName, kIp, kCheckTime, kBoardTime, kDifference };
// The trouble icons' places in the tree's image list.
constexpr int kFailedIcon = 0;
constexpr int kOffIcon = 1;

bool IsBoardRow(const wxTreeListCtrl& tree, wxTreeListItem row) {
    return dynamic_cast<const treeNodeData<NodeParams>*>(tree.GetItemData(row)) != nullptr;
}

template <typename T>
int Order(const T& a, const T& b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

// Cells with a value before those without, then by value, then by text.
int CompareValues(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b, const std::string& textA,
                  const std::string& textB) {
    if (a && b && *a != *b) return Order(*a, *b);
    if (a.has_value() != b.has_value()) return a ? 1 : -1;
    return Order(textA, textB);
}

const NodeParams& BoardRecord(const wxTreeListCtrl& tree, wxTreeListItem row) {
    return static_cast<const treeNodeData<NodeParams>*>(tree.GetItemData(row))->value;
}

const GroupParams& GroupRecord(const wxTreeListCtrl& tree, wxTreeListItem row) {
    return static_cast<const treeNodeData<GroupParams>*>(tree.GetItemData(row))->value;
}

// The text of a board row's column after the name, from its record.
wxString BoardCellText(const NodeParams& board, unsigned column) {
    switch (column) {
    case kIp: return FromRecord(board.ip);
    case kCheckTime: return FromRecord(board.checkTime);
    case kBoardTime: return FromRecord(board.boardTime);
    case kDifference: return FromRecord(board.difference);
    default: return wxString();
    }
}

#ifdef __WXGTK__
// A board row's trouble as the view's tip for the row under the pointer or with the focus.
gboolean OnQueryTooltip(GtkWidget* widget, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip, gpointer tree) {
    GtkTreeModel* model = nullptr;
    GtkTreePath* path = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_view_get_tooltip_context(GTK_TREE_VIEW(widget), &x, &y, keyboard, &model, &path, &iter)) return FALSE;
    // The view's rows carry the tree's items as they are.
    const wxTreeListItem row(static_cast<wxTreeListModelNode*>(iter.user_data));
    const std::string reason = static_cast<treeGroupList*>(tree)->TroubleOf(row).reason;
    if (!reason.empty()) {
        gtk_tooltip_set_text(tooltip, reason.c_str());
        gtk_tree_view_set_tooltip_row(GTK_TREE_VIEW(widget), tooltip, path);
    }
    gtk_tree_path_free(path);
    return reason.empty() ? FALSE : TRUE;
}
#endif

}  // namespace

// The view's model: the tree's own rows (their order, tick boxes, names and icons) with the other
// columns of a board row read from the board's record as they are drawn, instead of a toolkit
// string held for every cell: ten thousand boards would hold forty thousand of them.
class BoardCellsModel : public wxDataViewModel {
public:
    BoardCellsModel(wxDataViewModel* rows, const treeGroupList& tree) : rows_(rows), tree_(&tree) {
        rows_->IncRef();
#ifdef __WXGTK__
        // The GTK view drops its notifier from the model it no longer shows; the generic view
        // keeps it on the rows' model and hears its changes already: forwarded too, each row
        // would be added twice.
        rows_->AddNotifier(new Forwarder(*this));
#endif
    }
    ~BoardCellsModel() override { rows_->DecRef(); }

    // The tree is going: board cells read as empty from now on.
    void Detach() { tree_ = nullptr; }

    void GetValue(wxVariant& value, const wxDataViewItem& item, unsigned column) const override {
        if (column != kName && tree_ && item.IsOk()) {
            const wxTreeListItem row(static_cast<wxTreeListModelNode*>(item.GetID()));
            if (IsBoardRow(*tree_, row)) {
                value = BoardCellText(BoardRecord(*tree_, row), column);
                return;
            }
        }
        rows_->GetValue(value, item, column);
    }
    bool SetValue(const wxVariant& value, const wxDataViewItem& item, unsigned column) override {
        return rows_->SetValue(value, item, column);
    }
    wxDataViewItem GetParent(const wxDataViewItem& item) const override { return rows_->GetParent(item); }
    bool IsContainer(const wxDataViewItem& item) const override { return rows_->IsContainer(item); }
    bool HasContainerColumns(const wxDataViewItem& item) const override { return rows_->HasContainerColumns(item); }
    unsigned GetChildren(const wxDataViewItem& item, wxDataViewItemArray& children) const override {
        return rows_->GetChildren(item, children);
    }
    int Compare(const wxDataViewItem& first, const wxDataViewItem& second, unsigned column,
                bool ascending) const override {
        return rows_->Compare(first, second, column, ascending);
    }
    bool HasDefaultCompare() const override { return rows_->HasDefaultCompare(); }

private:
#ifdef __WXGTK__
    // Passes what the tree tells its rows' model on to the view.
    class Forwarder : public wxDataViewModelNotifier {
    public:
        explicit Forwarder(BoardCellsModel& cells) : cells_(cells) {}
        bool ItemAdded(const wxDataViewItem& parent, const wxDataViewItem& item) override {
            return cells_.ItemAdded(parent, item);
        }
        bool ItemDeleted(const wxDataViewItem& parent, const wxDataViewItem& item) override {
            return cells_.ItemDeleted(parent, item);
        }
        bool ItemChanged(const wxDataViewItem& item) override { return cells_.ItemChanged(item); }
        bool ValueChanged(const wxDataViewItem& item, unsigned column) override { return cells_.ValueChanged(item, column); }
        bool Cleared() override { return cells_.Cleared(); }
        bool BeforeReset() override { return cells_.BeforeReset(); }
        bool AfterReset() override { return cells_.AfterReset(); }
        void Resort() override { cells_.Resort(); }

    private:
        BoardCellsModel& cells_;
    };
#endif

    wxDataViewModel* rows_;
    const treeGroupList* tree_;
};

treeGroupList::treeGroupList(wxWindow* parent)
    : wxTreeListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTL_CHECKBOX | wxTL_3STATE,
                     "wxTreeListCtrl") {
    AppendColumn(FromUtf8("Название"), 200, wxALIGN_LEFT, wxCOL_SORTABLE);
    AppendColumn(FromUtf8("IP"), 100, wxALIGN_LEFT, wxCOL_SORTABLE);
    AppendColumn(FromUtf8("Время проверки"), wxCOL_WIDTH_AUTOSIZE, wxALIGN_LEFT, wxCOL_SORTABLE);
    AppendColumn(FromUtf8("Время на блоке"), wxCOL_WIDTH_AUTOSIZE, wxALIGN_LEFT, wxCOL_SORTABLE);
    AppendColumn(FromUtf8("Разница"), wxCOL_WIDTH_AUTOSIZE, wxALIGN_LEFT, wxCOL_SORTABLE);
    cells_ = new BoardCellsModel(GetDataView()->GetModel(), *this);
    GetDataView()->AssociateModel(cells_);
    cells_->DecRef();
    const wxSize iconSize(16, 16);
    troubleIcons_.Create(iconSize.x, iconSize.y);
    troubleIcons_.Add(wxArtProvider::GetBitmap(wxART_ERROR, wxART_OTHER, iconSize));
    troubleIcons_.Add(wxArtProvider::GetBitmap(wxART_WARNING, wxART_OTHER, iconSize));
    SetImageList(&troubleIcons_);
    SetItemComparator(&comparator_);
    FillFromFile();
    Bind(wxEVT_TREELIST_ITEM_CHECKED, &treeGroupList::OnItemChecked, this);
    GetDataView()->GetMainWindow()->Bind(wxEVT_CHAR, &treeGroupList::OnChar, this);
#ifdef __WXGTK__
    GtkWidget* view = GetDataView()->GtkGetTreeView();
    // The toolkit's own search box compares a column it cannot read: typing goes to Find.
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(view), FALSE);
    // The view asks for a row's tip itself, for the row under the pointer or with the focus.
    gtk_widget_set_has_tooltip(view, TRUE);
    g_signal_connect(view, "query-tooltip", G_CALLBACK(OnQueryTooltip), this);
    ExposeNameColumnToAccessibility(*GetDataView()->GetColumn(kName)->GetRenderer());
#else
    GetDataView()->GetMainWindow()->Bind(wxEVT_MOTION, &treeGroupList::OnMouseMove, this);
    ExposeTicksToAccessibility(*GetDataView());
#endif
}

treeGroupList::~treeGroupList() {
    cells_->Detach();
}

wxString treeGroupList::GetItemText(wxTreeListItem row, unsigned column) const {
    if (column != kName && IsBoardRow(*this, row)) return BoardCellText(BoardRecord(*this, row), column);
    return wxTreeListCtrl::GetItemText(row, column);
}

int BoardRowComparator::Compare(wxTreeListCtrl* tree, unsigned column, wxTreeListItem first, wxTreeListItem second) {
    if (IsBoardRow(*tree, first) && IsBoardRow(*tree, second)) {
        const NodeParams& a = BoardRecord(*tree, first);
        const NodeParams& b = BoardRecord(*tree, second);
        switch (column) {
        case kCheckTime: return CompareValues(TimeCellOrder(a.checkTime), TimeCellOrder(b.checkTime), a.checkTime, b.checkTime);
        case kBoardTime: return CompareValues(TimeCellOrder(a.boardTime), TimeCellOrder(b.boardTime), a.boardTime, b.boardTime);
        case kDifference:
            return CompareValues(DifferenceCellSeconds(a.difference), DifferenceCellSeconds(b.difference), a.difference,
                                 b.difference);
        default: break;
        }
    }
    // The comparator of a treeGroupList, whose own texts hold the board columns.
    const auto& rows = static_cast<const treeGroupList&>(*tree);
    return rows.GetItemText(first, column).CmpNoCase(rows.GetItemText(second, column));
}

void treeGroupList::FillFromFile() {
    boards_.Load();
    BuildRows(wxCHK_CHECKED);
}

void treeGroupList::ReplaceList(NodeList list) {
    boards_.Replace(std::move(list));
    RebuildFromList();
}

void treeGroupList::RebuildFromList() {
    BuildRows(wxCHK_UNCHECKED);
}

void treeGroupList::BuildRows(wxCheckBoxState state) {
    // With the view attached, GTK looks up every new row among all its siblings, which makes a
    // large group take seconds; detached, the model is filled directly and the view reads it once.
    // The toolkit's own view (Windows) stays attached: detached, it is still told of each new
    // row and crashes on its emptied tree.
    wxDataViewCtrl* view = GetDataView();
    wxDataViewModel* model = view->GetModel();
    unsigned sortColumn = 0;
    bool ascending = true;
    const bool sorted = GetSortColumn(&sortColumn, &ascending);
    Freeze();
#ifdef __WXGTK__
    model->IncRef();
    view->AssociateModel(nullptr);
#endif

    DeleteAllItems();
    const wxTreeListItem root = GetRootItem();
    wxTreeListItem lastGroupRow = wxTLI_FIRST;
    for (const GroupParams& group : nodes().groups) {
        // InsertItem after the row just made: AppendItem would walk all earlier siblings.
        const wxTreeListItem groupRow =
            InsertItem(root, lastGroupRow, FromRecord(group.name), NO_IMAGE, NO_IMAGE,
                       new treeNodeData<GroupParams>(GroupParams{group.name, {}}));
        lastGroupRow = groupRow;
        wxTreeListItem lastBoardRow = wxTLI_FIRST;
        for (const NodeParams& node : group.nodes) {
            lastBoardRow = InsertItem(groupRow, lastBoardRow, FromRecord(node.name), NO_IMAGE, NO_IMAGE,
                                      new treeNodeData<NodeParams>(node));
        }
    }
    if (state == wxCHK_CHECKED) CheckItemRecursively(root, wxCHK_CHECKED);
    ShowTroubles();
    FitNameAndAddressColumns();

#ifdef __WXGTK__
    view->AssociateModel(model);
    model->DecRef();
#endif
    // A new view starts unsorted though the header still shows the sort column.
    if (sorted) {
        SetSortColumn(sortColumn, ascending);
        model->Resort();
    }
    Thaw();
    Refresh();
    Update();
}

BoardList::Ticks treeGroupList::RowTicks() const {
    // The rows are the list's groups and boards in list order.
    BoardList::Ticks ticks;
    for (wxTreeListItem groupRow = GetFirstChild(GetRootItem()); groupRow.IsOk(); groupRow = GetNextSibling(groupRow)) {
        ticks.groups.push_back(GetCheckedState(groupRow) != wxCHK_UNCHECKED);
        std::vector<bool>& boards = ticks.boards.emplace_back();
        for (wxTreeListItem row = GetFirstChild(groupRow); row.IsOk(); row = GetNextSibling(row))
            boards.push_back(GetCheckedState(row) != wxCHK_UNCHECKED);
    }
    return ticks;
}

NodeList treeGroupList::CollectChecked() const {
    return boards_.Collect(RowTicks());
}

NodeList* treeGroupList::WholeListForRun() {
    return boards_.WholeListForRun(RowTicks());
}

RunPlaces treeGroupList::MergeResults(NodeList run) {
    if (run.groups.empty()) {
        wxMessageBox(FromUtf8("Не было выбрано узлов!"), FromUtf8("Внимание!"), wxOK | wxCENTRE);
        return {};
    }
    // The board rows are views of the list, so they show the merged records too.
    return boards_.MergeResults(run);
}

void treeGroupList::ShowResults() {
    // The board cells are read from the records: the view is told that each board row changed.
    for (wxTreeListItem groupRow = GetFirstChild(GetRootItem()); groupRow.IsOk(); groupRow = GetNextSibling(groupRow))
        for (wxTreeListItem row = GetFirstChild(groupRow); row.IsOk(); row = GetNextSibling(row))
            cells_->ItemChanged(wxDataViewItem(row.GetID()));
    Update();
}

void treeGroupList::AddNode(NodeParams node) {
    switch (boards_.Add(std::move(node))) {
    case AddRefusal::Duplicate:
        wxMessageBox(FromUtf8("Узел с таким названием и IP уже существует!"), FromUtf8("Внимание"), wxOK | wxCENTRE);
        break;
    case AddRefusal::MalformedAddress:
        wxMessageBox(FromUtf8("Введено неверное IP!"), FromUtf8("Внимание"), wxOK | wxCENTRE);
        break;
    case AddRefusal::None: break;
    }
    RebuildFromList();
}

void treeGroupList::RemoveNode(NodeParams board) {
    boards_.Remove(std::move(board));
    RebuildFromList();
}

bool treeGroupList::SaveToFile() {
    if (boards_.Save()) return true;
    // The node file was read in place of the list: its boards are shown, all ticked.
    BuildRows(wxCHK_CHECKED);
    return false;
}

void treeGroupList::OnItemChecked(wxTreeListEvent& event) {
    const wxTreeListItem row = event.GetItem();
    const wxCheckBoxState state = GetCheckedState(row);
    if (dynamic_cast<treeNodeData<NodeParams>*>(GetItemData(row))) {
        const wxTreeListItem groupRow = GetItemParent(row);
        CheckItem(groupRow, AreAllChildrenInState(groupRow, state) ? state : wxCHK_UNDETERMINED);
    } else {
        CheckItemRecursively(row, state);
    }
}

void treeGroupList::FitNameAndAddressColumns() {
    // Measuring every text would cost a long list dear: the longest by characters stands for all.
    const std::string* longestName = nullptr;
    const std::string* longestIp = nullptr;
    for (const GroupParams& group : nodes().groups) {
        if (!longestName || group.name.size() > longestName->size()) longestName = &group.name;
        for (const NodeParams& node : group.nodes) {
            if (node.name.size() > longestName->size()) longestName = &node.name;
            if (!longestIp || node.ip.size() > longestIp->size()) longestIp = &node.ip;
        }
    }
    // Room for the cell's margins; in the name column also for the indent of a board row, the
    // expander, the tick box and the trouble icon.
    const int cellMargins = FromDIP(16);
    const int rowFront = FromDIP(80);
    const int nameWidth = longestName ? GetTextExtent(FromRecord(*longestName)).x + rowFront + cellMargins : 0;
    const int ipWidth = longestIp ? GetTextExtent(FromRecord(*longestIp)).x + cellMargins : 0;
    SetColumnWidth(kName, std::max(200, nameWidth));
    SetColumnWidth(kIp, std::max(100, ipWidth));
}

void treeGroupList::TakeTroubles(const RunPlaces& places, const std::vector<std::optional<BoardTrouble>>& troubles) {
    boards_.TakeTroubles(places, troubles);
    ShowTroubles();
}

void treeGroupList::ReplaceTroubles(const std::vector<MarkedBoard>& marks) {
    boards_.ReplaceTroubles(marks);
    ShowTroubles();
}

template <typename Visit>
void treeGroupList::ForEachBoardMark(Visit visit) const {
    // The rows are in list order.
    wxTreeListItem groupRow;
    wxTreeListItem row;
    std::size_t lastGroup = 0;
    boards_.ForEachMark([&](std::size_t group, std::size_t board, TroubleKind kind) {
        if (!groupRow.IsOk()) groupRow = GetFirstChild(GetRootItem());
        while (lastGroup < group) {
            groupRow = GetNextSibling(groupRow);
            ++lastGroup;
        }
        row = board == 0 ? GetFirstChild(groupRow) : GetNextSibling(row);
        visit(row, kind);
    });
}

BoardTrouble treeGroupList::TroubleOf(wxTreeListItem row) const {
    if (!row.IsOk() || !IsBoardRow(*this, row)) return BoardTrouble();
    return boards_.TroubleOf(GroupRecord(*this, GetItemParent(row)).name, BoardRecord(*this, row));
}

void treeGroupList::ShowTroubles() {
    ForEachBoardMark([this](wxTreeListItem row, TroubleKind kind) {
        const int icon = kind == TroubleKind::None ? NO_IMAGE : kind == TroubleKind::Failed ? kFailedIcon : kOffIcon;
        SetItemImage(row, icon, icon);
    });
}

int treeGroupList::TickTroubled() {
    ForEachBoardMark([this](wxTreeListItem row, TroubleKind kind) {
        CheckItem(row, kind != TroubleKind::None ? wxCHK_CHECKED : wxCHK_UNCHECKED);
    });
    int ticked = 0;
    for (wxTreeListItem groupRow = GetFirstChild(GetRootItem()); groupRow.IsOk(); groupRow = GetNextSibling(groupRow)) {
        int boards = 0;
        int groupTicked = 0;
        for (wxTreeListItem row = GetFirstChild(groupRow); row.IsOk(); row = GetNextSibling(row)) {
            ++boards;
            groupTicked += GetCheckedState(row) == wxCHK_CHECKED;
        }
        CheckItem(groupRow, groupTicked == 0 ? wxCHK_UNCHECKED
                            : groupTicked == boards ? wxCHK_CHECKED
                                                    : wxCHK_UNDETERMINED);
        ticked += groupTicked;
    }
    return ticked;
}

wxTreeListItem treeGroupList::BoardRow(BoardPlace place) const {
    wxTreeListItem groupRow = GetFirstChild(GetRootItem());
    for (std::size_t g = 0; g < place.group && groupRow.IsOk(); ++g) groupRow = GetNextSibling(groupRow);
    if (!groupRow.IsOk()) return wxTreeListItem();
    wxTreeListItem row = GetFirstChild(groupRow);
    for (std::size_t b = 0; b < place.board && row.IsOk(); ++b) row = GetNextSibling(row);
    return row;
}

std::optional<BoardPlace> treeGroupList::SelectedBoard() const {
    const wxTreeListItem selected = GetSelection();
    if (!selected.IsOk() || !IsBoardRow(*this, selected)) return std::nullopt;
    const wxTreeListItem selectedGroup = GetItemParent(selected);
    BoardPlace place;
    for (wxTreeListItem groupRow = GetFirstChild(GetRootItem()); groupRow.IsOk() && groupRow != selectedGroup;
         groupRow = GetNextSibling(groupRow))
        ++place.group;
    for (wxTreeListItem row = GetFirstChild(selectedGroup); row.IsOk() && row != selected; row = GetNextSibling(row))
        ++place.board;
    return place;
}

void treeGroupList::ShowBoard(BoardPlace place) {
    const wxTreeListItem row = BoardRow(place);
    if (!row.IsOk()) return;
    Expand(GetItemParent(row));
    Select(row);
    EnsureVisible(row);
}

void treeGroupList::SendTypingTo(std::function<void(const wxString& typed)> handler) {
    typingHandler_ = std::move(handler);
}

void treeGroupList::OnChar(wxKeyEvent& event) {
    const wxChar typed = event.GetUnicodeKey();
    // Space ticks the selected row; other printable characters start a search.
    if (!typingHandler_ || typed == WXK_NONE || typed <= ' ' || event.HasAnyModifiers()) {
        event.Skip();
        return;
    }
    typingHandler_(wxString(typed));
}

#ifndef __WXGTK__
void treeGroupList::OnMouseMove(wxMouseEvent& event) {
    event.Skip();
    wxDataViewItem item;
    wxDataViewColumn* column = nullptr;
    wxWindow* view = GetDataView()->GetMainWindow();
    // The view's own coordinates, above the rows' window by the header.
    const wxPoint point = GetDataView()->ScreenToClient(view->ClientToScreen(event.GetPosition()));
    GetDataView()->HitTest(point, item, column);
    const wxString tip = FromUtf8(TroubleOf(wxTreeListItem(static_cast<wxTreeListModelNode*>(item.GetID()))).reason);
    if (view->GetToolTipText() != tip) view->SetToolTip(tip);
}
#endif
