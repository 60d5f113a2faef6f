// The board tree: rows built from the node file, ticks, collecting for a run, taking the
// run's results back, adding and removing boards, and writing the node file from the rows.

#include "add_node_dlg_testing.h"
#include "message_testing.h"
#include "nodetree/tree_group_list.h"
#include "support/node_fixtures.h"
#include "store/cp1251.h"
#include "store/file_error.h"
#include "store/node_file.h"
#include "store/program_directory.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dataview.h>
#include <wx/frame.h>
#include <wx/testing.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <gtk/gtk.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// The tree control.

// Clicks a row's check box the way the toolkit does for the user: the first column's renderer
// takes the row's value, toggles it and the control sends wxEVT_TREELIST_ITEM_CHECKED.
void UserToggle(treeGroupList& tree, wxTreeListItem row) {
    // The row's id doubles as the item id of the wxDataViewCtrl inside the tree, so the click can
    // be played on the inner view.
    wxDataViewCtrl* view = tree.GetDataView();
    auto* renderer = static_cast<wxDataViewCheckIconTextRenderer*>(view->GetColumn(0)->GetRenderer());
    const wxDataViewItem item(row.GetID());
    // PrepareForItem loads the row's present value into the renderer, which is shared by the whole
    // column; without it the toggle would start from whichever row was prepared last.
    renderer->PrepareForItem(view->GetModel(), item, 0);
    // A null mouse event stands for activation by keyboard, so the renderer toggles without asking
    // whether the pointer was over the box, and the empty rectangle does no harm.
    renderer->ActivateCell(wxRect(), view->GetModel(), item, 0, nullptr);
}

// Finds the group by walking g siblings from the first one, so g is zero-based and must be less
// than the number of groups. The count follows the order of the rows in the tree, which sorting
// the view leaves alone.
wxTreeListItem GroupRow(const treeGroupList& tree, std::size_t g) {
    wxTreeListItem row = tree.GetFirstChild(tree.GetRootItem());
    while (g--) row = tree.GetNextSibling(row);
    return row;
}

// Same walk as GroupRow, one level down: b counts the boards of group g from zero in row order,
// and must be less than their number.
wxTreeListItem BoardRow(const treeGroupList& tree, std::size_t g, std::size_t b) {
    wxTreeListItem row = tree.GetFirstChild(GroupRow(tree, g));
    while (b--) row = tree.GetNextSibling(row);
    return row;
}

// Whatever is neither ticked nor unticked becomes '-', which is the third state of a partly ticked
// group.
char TickChar(wxCheckBoxState state) {
    return state == wxCHK_CHECKED ? 'x' : state == wxCHK_UNCHECKED ? '.' : '-';
}

// The ticks in row order: each group's state, then its boards' in brackets, e.g. "x[xx] -[x.]".
std::string Ticks(const treeGroupList& tree) {
    // A group without boards still prints its brackets, so a ticked empty one reads "x[]".
    std::string out;
    for (wxTreeListItem g = tree.GetFirstChild(tree.GetRootItem()); g.IsOk(); g = tree.GetNextSibling(g)) {
        if (!out.empty()) out += ' ';
        out += TickChar(tree.GetCheckedState(g));
        out += '[';
        for (wxTreeListItem b = tree.GetFirstChild(g); b.IsOk(); b = tree.GetNextSibling(b)) {
            out += TickChar(tree.GetCheckedState(b));
        }
        out += ']';
    }
    return out;
}

// Column texts of every board row, in row order, as "name|ip|checkTime|boardTime|difference".
std::vector<std::string> BoardTexts(const treeGroupList& tree) {
    std::vector<std::string> out;
    for (wxTreeListItem g = tree.GetFirstChild(tree.GetRootItem()); g.IsOk(); g = tree.GetNextSibling(g)) {
        for (wxTreeListItem b = tree.GetFirstChild(g); b.IsOk(); b = tree.GetNextSibling(b)) {
            std::string line;
            // Empty columns keep their separators: a board that was never checked ends in "|||",
            // so a text in the wrong column cannot pass unnoticed.
            for (unsigned col = 0; col < 5; ++col) {
                if (col) line += '|';
                line += tree.GetItemText(b, col).utf8_string();
            }
            out.push_back(line);
        }
    }
    return out;
}

// Builds from a record the same line BoardTexts reads from a row, so the two can be compared.
// Records hold CP1251 while the rows are read as UTF-8; the bars are ASCII and survive the
// conversion unchanged.
std::string Texts(const NodeParams& node) {
    return Cp1251ToUtf8(node.name + "|" + node.ip + "|" + node.checkTime + "|" + node.boardTime + "|" +
                        node.difference);
}

// Gives each test a program directory of its own, with a frame to hold the tree. A test writes the
// node file and opens the tree through Open, and the frame owns that tree, so no test has to
// delete it.
class TreeTest : public testing::Test {
protected:
    void SetUp() override {
        // The directories are redirected before any window exists, so a tree opened later finds
        // its node file in the temporary directory and not in a real installation.
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        OverrideProgramDirectory(dir.path());
        frame = new wxFrame(nullptr, wxID_ANY, "tree", wxDefaultPosition, wxSize(800, 600));
    }
    void TearDown() override {
        frame->Destroy();
        // Destroy only schedules a top-level window for deletion. Idle processing carries it out,
        // tree included, while the program directory is still the temporary one.
        wxTheApp->ProcessIdle();
        OverrideProgramDirectory("");
    }

    // Writes `list` as the node file and opens a tree on it.
    treeGroupList& Open(const NodeList& list) {
        // The file has to be there before the tree is constructed, because the constructor fills
        // the rows from it.
        WriteNodeFile(NodeFilePath(), list);
        return Open();
    }
    treeGroupList& Open() {
        // A second call in one test makes a second tree in the same frame, and the member then
        // points at the newer one.
        tree = new treeGroupList(frame);
        frame->Show();
        return *tree;
    }

    // Declared first and so destroyed last, after the other members.
    TempDir dir;
    FailUnexpectedDialogs noStrayDialogs;
    wxFrame* frame = nullptr;
    treeGroupList* tree = nullptr;
};

TEST_F(TreeTest, OpensOnTheNodeFileWithEveryRowTickedAndCollapsed) {
    const NodeList list = SampleList();
    treeGroupList& t = Open(list);

    EXPECT_EQ(t.GetName(), "wxTreeListCtrl");
    EXPECT_TRUE(t.HasFlag(wxTL_CHECKBOX) && t.HasFlag(wxTL_3STATE));
    // With wxTL_3STATE but not wxTL_USER_3STATE a group can show the third state, but a click
    // cannot choose it. ClickingACheckBoxUpdatesTheGroupOrItsBoards relies on this.
    EXPECT_FALSE(t.HasFlag(wxTL_USER_3STATE) || t.HasFlag(wxTL_MULTIPLE));
    const char* titles[] = {"Название", "IP", "Время проверки", "Время на блоке", "Разница"};
    ASSERT_EQ(t.GetColumnCount(), 5u);
    for (unsigned col = 0; col < 5; ++col) {
        const wxDataViewColumn* column = t.GetDataView()->GetColumn(col);
        EXPECT_EQ(column->GetTitle().utf8_string(), titles[col]);
        EXPECT_TRUE(column->IsSortable());
        EXPECT_FALSE(column->IsResizeable() || column->IsReorderable());
    }
    EXPECT_EQ(t.GetDataView()->GetColumn(1)->GetWidth(), 100);

    EXPECT_EQ(t.nodes(), list);
    // Only a freshly opened tree has its rows ticked; ReplaceList, AddNode and RemoveNode leave
    // them unticked.
    EXPECT_EQ(Ticks(t), "x[xx] x[x]");
    EXPECT_EQ(t.GetItemText(GroupRow(t, 0)).utf8_string(), "Подстанция 1");
    EXPECT_EQ(t.GetItemText(GroupRow(t, 0), 1), "");
    EXPECT_FALSE(t.IsExpanded(GroupRow(t, 0)) || t.IsExpanded(GroupRow(t, 1)));
    EXPECT_EQ(BoardTexts(t), (std::vector<std::string>{
                                 "Шкаф А|192.168.0.10|05/03/24 14:07:04|05/03/24 14:07:09|-1 дней 00:00:05",
                                 "Шкаф Б|192.168.0.11|||", "Шкаф В|192.168.1.10|||"}));
}

// The long texts belong to the second board, so a width taken from the first row alone would fail.
// The font's own measure is used, which keeps the test independent of the theme.
TEST_F(TreeTest, NameAndAddressColumnsHoldTheirLongestTexts) {
    const char* longName = "Щит управления насосной станцией номер 12";
    const char* longAddress = "192.168.100.200:65535";
    treeGroupList& t = Open(NodeList{{Group("Цех", {Board("10.0.0.1", "a"), Board(longAddress, longName)})}});
    const int nameColumn = t.GetDataView()->GetColumn(0)->GetWidth();
    const int ipColumn = t.GetDataView()->GetColumn(1)->GetWidth();
    EXPECT_GT(ipColumn, t.GetTextExtent(longAddress).x);
    // A board row's name stands after the indent, the expander and the tick box.
    EXPECT_GT(nameColumn, t.GetTextExtent(wxString::FromUTF8(longName)).x + 50);
    EXPECT_GT(nameColumn, 200);
}

// The first cell of each visible row as accessibility tools read it through ATK, the toolkit's
// side of AT-SPI: its name, and "x", "." or "-" for a tick, none or the third state.
std::vector<std::string> AccessibleNames(treeGroupList& tree) {
    // The accessible object stays owned by the widget and must not be released here, unlike the
    // cell and the state set below, which are handed over with a reference each.
    AtkObject* view = gtk_widget_get_accessible(tree.GetDataView()->GtkGetTreeView());
    std::vector<std::string> names;
    if (!ATK_IS_TABLE(view)) return {"no table"};
    for (int row = 0; row < atk_table_get_n_rows(ATK_TABLE(view)); ++row) {
        AtkObject* cell = atk_table_ref_at(ATK_TABLE(view), row, 0);
        if (!cell) {
            // A missing cell is recorded and not skipped, so the names stay aligned with the rows
            // and the failure shows which row lacks one.
            names.push_back("no cell");
            continue;
        }
        const char* name = atk_object_get_name(cell);
        AtkStateSet* states = atk_object_ref_state_set(cell);
        // Checkable is asked first: '?' means that the cell is not announced as a check box at
        // all, which must not be mistaken for an unticked one.
        const char tick = !atk_state_set_contains_state(states, ATK_STATE_CHECKABLE)      ? '?'
                          : atk_state_set_contains_state(states, ATK_STATE_CHECKED)       ? 'x'
                          : atk_state_set_contains_state(states, ATK_STATE_INDETERMINATE) ? '-'
                                                                                          : '.';
        // A cell may have no name; adding a null pointer to a string would be undefined, so it
        // becomes an empty text.
        names.push_back(std::string(1, tick) + " " + (name ? name : ""));
        g_object_unref(states);
        g_object_unref(cell);
    }
    return names;
}

TEST_F(TreeTest, AccessibilityToolsReadTheNamesAndTicksOfTheFirstColumn) {
    treeGroupList& t = Open(SampleList());
    // Only the first group is opened, so the list expected below has four rows: that group, its
    // two boards and the second group, whose board stays hidden.
    t.Expand(GroupRow(t, 0));
    UserToggle(t, BoardRow(t, 0, 1));
    // Lets pending updates run before the cells are read.
    wxTheApp->ProcessIdle();
    EXPECT_EQ(AccessibleNames(t),
              (std::vector<std::string>{"- Подстанция 1", "x Шкаф А", ". Шкаф Б", "x Подстанция 2"}));
    // The other columns stay as the toolkit reads them.
    AtkObject* view = gtk_widget_get_accessible(t.GetDataView()->GtkGetTreeView());
    // Row 1 is the first board, since row 0 is the opened group above it; column 1 is the address.
    AtkObject* ip = atk_table_ref_at(ATK_TABLE(view), 1, 1);
    ASSERT_NE(ip, nullptr);
    EXPECT_STREQ(atk_object_get_name(ip), "192.168.0.10");
    g_object_unref(ip);
}

TEST_F(TreeTest, EmptyTreeCollectsNothingAndAnEmptyRunChangesNothing) {
    treeGroupList& t = Open();  // no node file
    EXPECT_FALSE(t.GetFirstChild(t.GetRootItem()).IsOk());
    EXPECT_TRUE(t.CollectChecked().groups.empty());

    t.ReplaceList(SampleList());
    const NodeList run = t.CollectChecked();  // nothing ticked after a rebuild
    EXPECT_TRUE(run.groups.empty());
    // An empty run is answered with this message box; the macro fails the test if the box does not
    // appear or says something else.
    wxTEST_DIALOG(t.MergeResults(run), ExpectMessage("Не было выбрано узлов!", "Внимание!"));
    EXPECT_EQ(t.nodes(), SampleList());
}

TEST_F(TreeTest, RebuildFollowsTheListWithNothingTickedAndKeepsTheSortOrder) {
    treeGroupList& t = Open(SampleList());
    t.SetSortColumn(1, false);  // IP, descending
    t.Expand(GroupRow(t, 0));
    // A copy, so the edits below reach the tree only through ReplaceList.
    NodeList changed = t.nodes();
    // A group emptied in the list keeps its row, seen as ".[]" below. Removing the last board
    // through RemoveNode is different: it takes the group along.
    changed.groups[1].nodes.clear();
    changed.groups.push_back(Group("Новая", {Board("10.0.0.1", "Шкаф Г")}));
    t.ReplaceList(changed);

    EXPECT_EQ(Ticks(t), ".[..] .[] .[.]");
    EXPECT_FALSE(t.IsExpanded(GroupRow(t, 0)));
    EXPECT_EQ(t.GetItemText(GroupRow(t, 2)).utf8_string(), "Новая");
    EXPECT_EQ(BoardTexts(t).back(), "Шкаф Г|10.0.0.1|||");

    unsigned column = 0;
    bool ascending = true;
    EXPECT_TRUE(t.GetSortColumn(&column, &ascending));
    EXPECT_EQ(column, 1u);
    EXPECT_FALSE(ascending);
    // The rebuild collapsed the group, and board rows have a place on the screen only while their
    // group is open.
    t.Expand(GroupRow(t, 0));
    // The view has to process its pending layout before the row rectangles mean anything.
    wxYield();
    // The vertical position tells the displayed order, which the sibling walk in BoardRow cannot
    // show.
    const auto top = [&](wxTreeListItem row) { return t.GetDataView()->GetItemRect(wxDataViewItem(row.GetID())).y; };
    EXPECT_LT(top(BoardRow(t, 0, 1)), top(BoardRow(t, 0, 0)));  // 192.168.0.11 shown above 192.168.0.10
}

// Ticks travel both ways: a board's click recomputes its group from all its boards, and a group's
// click sets all its boards. With a unticked and b ticked the group is '-'; once b is unticked too
// it becomes '.'. A group without boards simply toggles.
TEST_F(TreeTest, ClickingACheckBoxUpdatesTheGroupOrItsBoards) {
    treeGroupList& t = Open(NodeList{{Group("A", {Board("1", "a"), Board("2", "b")}), Group("Empty", {})}});
    EXPECT_EQ(Ticks(t), "x[xx] x[]");

    UserToggle(t, BoardRow(t, 0, 0));
    EXPECT_EQ(Ticks(t), "-[.x] x[]");
    UserToggle(t, BoardRow(t, 0, 1));
    EXPECT_EQ(Ticks(t), ".[..] x[]");
    UserToggle(t, BoardRow(t, 0, 1));
    EXPECT_EQ(Ticks(t), "-[.x] x[]");
    UserToggle(t, GroupRow(t, 0));  // the third state goes to unticked on a click
    EXPECT_EQ(Ticks(t), ".[..] x[]");
    UserToggle(t, GroupRow(t, 0));
    EXPECT_EQ(Ticks(t), "x[xx] x[]");
    UserToggle(t, GroupRow(t, 1));
    EXPECT_EQ(Ticks(t), "x[xx] .[]");
}

// A partly ticked group enters the run with its ticked boards only, here B without d. An unticked
// group is left out, while D, ticked but without boards, goes in empty.
TEST_F(TreeTest, CollectCheckedTakesTickedAndPartlyTickedGroups) {
    treeGroupList& t = Open(NodeList{{Group("A", {Board("1", "a"), Board("2", "b")}),
                                      Group("B", {Board("3", "c"), Board("4", "d"), Board("5", "e")}),
                                      Group("C", {Board("6", "f")}), Group("D", {})}});
    UserToggle(t, BoardRow(t, 1, 1));
    UserToggle(t, GroupRow(t, 2));
    EXPECT_EQ(t.CollectChecked(),
              (NodeList{{Group("A", {Board("1", "a"), Board("2", "b")}),
                         Group("B", {Board("3", "c"), Board("5", "e")}), Group("D", {})}}));
}

// Each board's kind of mark and reason, in row order: "." for none.
std::vector<std::string> MarksInRows(const treeGroupList& t) {
    std::vector<std::string> marks;
    for (wxTreeListItem group = t.GetFirstChild(t.GetRootItem()); group.IsOk(); group = t.GetNextSibling(group)) {
        for (wxTreeListItem row = t.GetFirstChild(group); row.IsOk(); row = t.GetNextSibling(row)) {
            const BoardTrouble trouble = t.TroubleOf(row);
            marks.push_back(trouble.kind == TroubleKind::None ? "." : trouble.reason);
        }
    }
    return marks;
}

// A hand-edited file with two groups of one name and two boards equal in group, address and
// name: a board the merge cannot place takes no other board's mark, and equal boards keep their
// own marks, through a rebuild of the rows too.
TEST_F(TreeTest, MarksGoToTheirOwnBoardsByIdentity) {
    treeGroupList& t = Open(NodeList{{Group("A", {Board("10.0.0.1", "a")}), Group("A", {Board("10.0.0.2", "b")}),
                                      Group("B", {Board("10.0.0.3", "c"), Board("10.0.0.3", "c"), Board("10.0.0.4", "d")})}});
    // With the first A unticked, the run holds b from the second A and the three boards of B: four
    // boards, hence four places.
    t.CheckItemRecursively(GroupRow(t, 0), wxCHK_UNCHECKED);
    // MergeResults answers with one place for each board of the run, in the run's order, and an
    // empty one where no board of the list matches. Groups are matched by name, so b is looked for
    // in the first A, which does not have it.
    const RunPlaces places = t.MergeResults(t.CollectChecked());
    ASSERT_EQ(places.size(), 4u);
    EXPECT_FALSE(places[0].has_value()) << "the second group A is matched with the first";
    // The troubles run parallel to the places, index by index. The mark "b" is dropped with its
    // empty place, and "second c" goes to the second of the two equal boards because its place
    // says so.
    t.TakeTroubles(places, {BoardTrouble{TroubleKind::Failed, "b"}, BoardTrouble{},
                            BoardTrouble{TroubleKind::Failed, "second c"}, BoardTrouble{TroubleKind::Off, "d"}});
    const std::vector<std::string> expected = {".", ".", ".", "second c", "d"};
    EXPECT_EQ(MarksInRows(t), expected);
    // Ticks exactly the marked boards and returns their number. A board marked Off counts like a
    // failed one, and the boards of the earlier run that have no mark lose their tick.
    EXPECT_EQ(t.TickTroubled(), 2);
    EXPECT_EQ(Ticks(t), ".[.] .[.] -[.xx]");

    // The first A had only this board, so its row disappears as well and four boards remain. The
    // marks must move with their boards, not stay at their old positions.
    t.RemoveNode(Board("10.0.0.1", "a"));
    EXPECT_EQ(MarksInRows(t), (std::vector<std::string>{".", ".", "second c", "d"}));

    // Marks given by identity replace all others, and wait for boards not in the list.
    t.ReplaceTroubles({{"B", "10.0.0.3", "c", 0, {TroubleKind::Failed, "first c"}},
                       {"C", "10.0.0.9", "z", 0, {TroubleKind::Failed, "elsewhere"}}});
    // The mark for the equal boards lands on the first of them, while "second c" and "d" are gone.
    // Nothing shows "elsewhere", since there is no group C.
    EXPECT_EQ(MarksInRows(t), (std::vector<std::string>{".", "first c", ".", "."}));
}

TEST_F(TreeTest, RunResultsReachTheirOwnRowsAndTheFileWhileSorted) {
    treeGroupList& t = Open(NodeList{{Group("A", {Board("10.0.0.1", "a"), Board("10.0.0.2", "b"),
                                                  Board("10.0.0.3", "c")}),
                                      Group("B", {Board("10.0.1.1", "d")})}});
    // Sorted by IP, descending, with the groups open: the display order is the reverse of the rows'.
    t.SetSortColumn(1, false);
    t.Expand(GroupRow(t, 0));
    t.Expand(GroupRow(t, 1));
    wxTheApp->ProcessIdle();
    // Leaves b out of the run, so positions in the run and in the list differ from there on.
    UserToggle(t, BoardRow(t, 0, 1));

    NodeList run = t.CollectChecked();
    for (GroupParams& group : run.groups) {
        for (NodeParams& node : group.nodes) {
            node.checkTime = "01/02/24 10:00:00";
            node.boardTime = "01/02/24 09:59:" + node.ip.substr(node.ip.size() - 1) + "0";
            node.difference = "00:00:0" + node.ip.substr(node.ip.size() - 1);
        }
    }
    t.MergeResults(run);
    t.ShowResults();

    const NodeList& list = t.nodes();
    EXPECT_EQ(list.groups[0].nodes[0], run.groups[0].nodes[0]);
    EXPECT_EQ(list.groups[0].nodes[1], Board("10.0.0.2", "b"));  // not in the run: left as it was
    // The third board of the list is the second of the run, because b was not collected.
    EXPECT_EQ(list.groups[0].nodes[2], run.groups[0].nodes[1]);
    EXPECT_EQ(list.groups[1].nodes[0], run.groups[1].nodes[0]);
    std::vector<std::string> expected;
    for (const GroupParams& group : list.groups) {
        for (const NodeParams& node : group.nodes) expected.push_back(Texts(node));
    }
    // Both sides are in row order, so the descending display order plays no part in the
    // comparison.
    EXPECT_EQ(BoardTexts(t), expected);

    t.SaveToFile();
    // Reading the file back shows that the merged results were saved, not just displayed.
    EXPECT_EQ(ReadNodeFile(NodeFilePath()), list);
}

// The order the view sorts board rows in by `column`, through the tree's own model, as names.
std::vector<std::string> SortedNames(treeGroupList& tree, unsigned column) {
    std::vector<wxTreeListItem> rows;
    for (wxTreeListItem b = tree.GetFirstChild(GroupRow(tree, 0)); b.IsOk(); b = tree.GetNextSibling(b)) rows.push_back(b);
    // The model's own Compare decides the order, so the test sees the rule the view sorts by
    // without reading positions off the screen. The sort is stable: boards that compare equal keep
    // their row order.
    wxDataViewModel* model = tree.GetDataView()->GetModel();
    std::stable_sort(rows.begin(), rows.end(), [&](wxTreeListItem a, wxTreeListItem b) {
        return model->Compare(wxDataViewItem(a.GetID()), wxDataViewItem(b.GetID()), column, true) < 0;
    });
    std::vector<std::string> names;
    for (wxTreeListItem row : rows) names.push_back(tree.GetItemText(row).utf8_string());
    return names;
}

// The values are picked so that sorting them as text would fail. Dates start with the day, so
// 31/12/24 would come after 01/01/25, and "-00:00:45" would come before "-02:00:00" although it is
// the larger difference. An empty cell sorts before every value.
TEST_F(TreeTest, TimeAndDifferenceColumnsSortByValue) {
    const struct {
        const char* name;
        const char* checkTime;
        const char* difference;
    } boards[] = {
        {"a", "31/12/24 23:59:59", "-00:00:45"},
        {"b", "01/01/25 00:00:00", "-02:00:00"},
        {"c", "", ""},
        {"d", "02/01/25 09:00:00", "00:00:05"},
        {"e", "15/12/24 10:00:00", "-1 дней 00:00:05"},
        {"f", "01/01/25 00:00:01", "1 дней 00:00:00"},
    };
    GroupParams group = Group("Цех", {});
    for (const auto& board : boards) {
        NodeParams node = Board("10.0.0.1", board.name);
        // Both time columns get the same text, so one expected order serves columns 2 and 3.
        node.checkTime = node.boardTime = board.checkTime;
        // The word for days is Cyrillic and records hold CP1251, so the difference needs
        // converting; the times are plain ASCII.
        node.difference = Cp1251(board.difference);
        group.nodes.push_back(node);
    }
    treeGroupList& t = Open(NodeList{{group}});
    const std::vector<std::string> byTime = {"c", "e", "a", "b", "f", "d"};
    EXPECT_EQ(SortedNames(t, 2), byTime);
    EXPECT_EQ(SortedNames(t, 3), byTime);
    // From smallest to largest: empty, minus a day, minus two hours, minus 45 seconds, plus five
    // seconds, plus a day.
    EXPECT_EQ(SortedNames(t, 4), (std::vector<std::string>{"c", "e", "b", "a", "d", "f"}));
    EXPECT_EQ(SortedNames(t, 0), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
}

TEST_F(TreeTest, SaveToFileWritesTheRowsAndReportsAFileSystemError) {
    treeGroupList& t = Open(SampleList());
    t.SaveToFile();
    EXPECT_EQ(ReadNodeFile(NodeFilePath()), SampleList());
    // The records come back equal, yet this word must not be readable in the file itself.
    EXPECT_EQ(ReadWholeFile(NodeFilePath()).find("secret"), std::string::npos);

    TempDir other;
    OverrideProgramDirectory(other.path());
    // A plain file named "data" makes it impossible to create the directory of that name, so
    // saving fails without any change of permissions.
    WriteWholeFile(other / "data", "a file where the data directory belongs");
    try {
        t.SaveToFile();
        // Without this line a save that threw nothing would pass the test.
        ADD_FAILURE() << "no FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), "create_directory");
    }
}

// ---------------------------------------------------------------------------------------------
// Adding a board by hand.

struct AddCase {
    const char* ip;
    const char* name;
    const char* message;  // nullptr: accepted
};

// The address check is a loose one: four dotted numbers are enough. 300 passes as a number, and so
// do a leading blank and trailing letters, while three numbers, a word, blanks or nothing are
// refused. A duplicate means the same name and address together, so a known address under a new
// name is accepted.
TEST_F(TreeTest, AddNodeRefusesDuplicatesAndMalformedAddresses) {
    const char* const kDuplicate = "Узел с таким названием и IP уже существует!";
    const char* const kBadIp = "Введено неверное IP!";
    const AddCase cases[] = {
        {"192.168.1.300", "Новый", nullptr},
        {"10.0.0.1abc", "Новый", nullptr},
        {" 10.0.0.1", "Новый", nullptr},
        {"192.168.0.10", "Другой шкаф", nullptr},
        {"192.168.0.10", "Шкаф А", kDuplicate},
        {"10.0.0", "Новый", kBadIp},
        {"сервер", "Новый", kBadIp},
        {"   ", "Новый", kBadIp},
        {"", "Новый", kBadIp},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.ip);
        NodeList list = SampleList();
        // Each case starts from a newly written file and a new tree, so a board accepted in one
        // case cannot affect the next.
        treeGroupList& t = Open(list);
        NodeParams node = Board("", c.name);
        node.ip = Cp1251(c.ip);
        if (c.message) {
            wxTEST_DIALOG(t.AddNode(node), ExpectMessage(c.message, "Внимание"));
        } else {
            t.AddNode(node);
            // An accepted board goes into a new group at the end of the list, with its address
            // kept exactly as typed, leading blank included.
            list.groups.push_back(GroupParams{Cp1251("Добавленные узлы"), {node}});
        }
        EXPECT_EQ(t.nodes(), list);
        // A child window is deleted at once by Destroy, so the trees of earlier cases do not pile
        // up in the frame.
        tree->Destroy();
    }
}

// The group for added boards is found by its name. Here it stands first, so code that appended to
// the last group would put the board into the wrong one.
TEST_F(TreeTest, AddNodeUsesTheExistingAddedGroupWhereverItStands) {
    NodeList list{{Group("Добавленные узлы", {Board("10.0.0.1", "a")}), Group("Станция", {Board("10.0.0.2", "b")})}};
    treeGroupList& t = Open(list);
    t.AddNode(Board("10.0.0.3", "c"));
    // Same name and ip in another group: still a duplicate.
    wxTEST_DIALOG(t.AddNode(Board("10.0.0.2", "b")),
                  ExpectMessage("Узел с таким названием и IP уже существует!", "Внимание"));
    list.groups[0].nodes.push_back(Board("10.0.0.3", "c"));
    EXPECT_EQ(t.nodes(), list);
}

// ---------------------------------------------------------------------------------------------
// Rows while boards come and go.

const NodeParams& RowRecord(const treeGroupList& tree, wxTreeListItem row) {
    // The cast holds for board rows only, so a group row must not be passed. The reference points
    // into the row's own data and dies with the row.
    return static_cast<const treeNodeData<NodeParams>*>(tree.GetItemData(row))->value;
}

// The records the board rows carry, in row order: what the node file is written from and what
// a deletion takes.
std::vector<NodeParams> RowRecords(const treeGroupList& tree) {
    // Copies the records, so the result stays valid after the rows are rebuilt.
    std::vector<NodeParams> out;
    for (wxTreeListItem g = tree.GetFirstChild(tree.GetRootItem()); g.IsOk(); g = tree.GetNextSibling(g)) {
        for (wxTreeListItem b = tree.GetFirstChild(g); b.IsOk(); b = tree.GetNextSibling(b))
            out.push_back(RowRecord(tree, b));
    }
    return out;
}

std::vector<std::string> GroupTexts(const treeGroupList& tree) {
    std::vector<std::string> out;
    for (wxTreeListItem g = tree.GetFirstChild(tree.GetRootItem()); g.IsOk(); g = tree.GetNextSibling(g))
        out.push_back(tree.GetItemText(g).utf8_string());
    return out;
}

// Every row as the list holds it: group names, board texts and records, nothing ticked.
void ExpectRowsFollow(const treeGroupList& tree, const NodeList& list) {
    // Stops here if the list itself is wrong, as the comparisons below would only repeat that. An
    // ASSERT leaves just this function; the calling test goes on.
    ASSERT_EQ(tree.nodes(), list);
    std::vector<std::string> groups, texts;
    std::vector<NodeParams> boards;
    for (const GroupParams& group : list.groups) {
        groups.push_back(Cp1251ToUtf8(group.name));
        for (const NodeParams& node : group.nodes) {
            texts.push_back(Texts(node));
            boards.push_back(node);
        }
    }
    EXPECT_EQ(GroupTexts(tree), groups);
    EXPECT_EQ(BoardTexts(tree), texts);
    EXPECT_EQ(RowRecords(tree), boards);
    // Fits only after a change that unticks the rows; a tree just opened would fail here.
    EXPECT_EQ(Ticks(tree).find_first_of("x-"), std::string::npos) << Ticks(tree);
}

NodeParams NumberedBoard(int i) {
    const std::string ip = "10.2." + std::to_string(i / 100) + "." + std::to_string(i % 100);
    return Board(ip.c_str(), ("Щит " + std::to_string(i)).c_str());
}

// The expected list is changed by hand alongside the tree, and ExpectRowsFollow compares the two.
// A row that kept pointing at moved or deleted storage would show another board's text or record.
TEST_F(TreeTest, EveryRowKeepsShowingItsOwnBoardWhileBoardsAreAddedAndRemoved) {
    NodeList expected = SampleList();
    treeGroupList& t = Open(expected);

    // Hundreds of boards: the storage of the added group moves many times under the rows.
    expected.groups.push_back(GroupParams{Cp1251("Добавленные узлы"), {}});
    for (int i = 0; i < 240; ++i) {
        t.AddNode(NumberedBoard(i));
        expected.groups.back().nodes.push_back(NumberedBoard(i));
        // The full comparison walks all rows, so it runs only for i = 0, 60, 120 and 180, and once
        // more after the loop.
        if (i % 60 == 0) ExpectRowsFollow(t, expected);
    }
    ExpectRowsFollow(t, expected);

    // Deleted as the user deletes, from the row's own record: each removal shifts the boards
    // after it, and the last board of "Подстанция 2" takes its group along.
    for (std::size_t b = 200; b >= 10; b -= 10) {
        // Copied before the removal, because the row's record does not outlive its row and
        // expected.Remove still needs the board. Going from high to low indices, a removal does
        // not shift the boards still to be taken.
        const NodeParams board = RowRecord(t, BoardRow(t, 2, b));
        EXPECT_EQ(board, expected.groups[2].nodes[b]);
        // Passes the record inside the very row being removed, so RemoveNode must not rely on its
        // argument once the rows change.
        t.RemoveNode(RowRecord(t, BoardRow(t, 2, b)));
        expected.Remove(board);
    }
    ExpectRowsFollow(t, expected);
    t.RemoveNode(RowRecord(t, BoardRow(t, 1, 0)));
    // The whole group goes, which moves the group of added boards from index 2 to 1; the next
    // AddNode has to find it there.
    expected.groups.erase(expected.groups.begin() + 1);
    ExpectRowsFollow(t, expected);

    t.AddNode(NumberedBoard(999));
    expected.groups.back().nodes.push_back(NumberedBoard(999));
    ExpectRowsFollow(t, expected);
    t.SaveToFile();
    EXPECT_EQ(ReadNodeFile(NodeFilePath()), expected);
}

// The tree opens with every row ticked, so the unticked rows below are the effect of the refused
// AddNode, although the list stays the same.
TEST_F(TreeTest, ARefusedBoardStillLeavesEveryRowUnticked) {
    treeGroupList& t = Open(SampleList());
    wxTEST_DIALOG(t.AddNode(Board("192.168.0.10", "Шкаф А")),
                  ExpectMessage("Узел с таким названием и IP уже существует!", "Внимание"));
    EXPECT_EQ(Ticks(t), ".[..] .[.]");
    ExpectRowsFollow(t, SampleList());
}

}  // namespace
