// The board tree and the history window's lists as a screen reader reads them on Windows: the
// MSAA object of each list's window (oleacc, which UI Automation also reaches), one line per
// visible row with its tick, its name and the description of its other cells.

#include "app/log_pane.h"
#include "history/history_frame.h"
#include "nodetree/tree_group_list.h"
#include "store/cp1251.h"
#include "store/node_file.h"
#include "store/program_directory.h"
#include "store/windows_text.h"
#include "support/history_weeks.h"
#include "support/node_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dataview.h>
#include <wx/frame.h>
#include <wx/notebook.h>

#include <windows.h>

#include <oleacc.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Takes over the string: the caller must not use or free it afterwards. A null BSTR, which a call
// may give along with success, becomes an empty string, and SysFreeString accepts null.
std::string TakeText(BSTR text) {
    const std::string utf8 = text ? windows_text::WideToUtf8(std::wstring(text, SysStringLen(text))) : "";
    SysFreeString(text);
    return utf8;
}

// Each child of the window's accessible object as "<tick> <name> | <description>": the tick is
// "x" for STATE_SYSTEM_CHECKED, "-" for STATE_SYSTEM_MIXED, "." for neither, and stands only
// where `ticks` is asked for; " | <description>" only where there is one.
std::vector<std::string> AccessibleRows(const wxWindow& window, bool ticks) {
    IAccessible* object = nullptr;
    const HRESULT found = AccessibleObjectFromWindow(static_cast<HWND>(window.GetHWND()), static_cast<DWORD>(OBJID_CLIENT),
                                                     IID_IAccessible, reinterpret_cast<void**>(&object));
    // The failure comes back as the only row, so the comparison in the test prints the error code
    // and nothing is called on a null object.
    if (FAILED(found) || !object) {
        char code[64];
        std::snprintf(code, sizeof code, "AccessibleObjectFromWindow failed: 0x%08lx", static_cast<unsigned long>(found));
        return {code};
    }
    long children = 0;
    object->get_accChildCount(&children);
    std::vector<std::string> rows;
    // MSAA numbers simple children from 1; 0 is CHILDID_SELF, the list itself.
    for (long child = 1; child <= children; ++child) {
        VARIANT id;
        VariantInit(&id);
        id.vt = VT_I4;
        id.lVal = child;
        BSTR name = nullptr;
        BSTR description = nullptr;
        VARIANT state;
        VariantInit(&state);
        std::string row;
        if (ticks) {
            // An unreadable state shows as "?" in the row, so it fails the comparison and cannot
            // pass for an unticked one.
            if (FAILED(object->get_accState(id, &state)) || state.vt != VT_I4) {
                row = "? ";
            } else {
                row = state.lVal & STATE_SYSTEM_CHECKED ? "x " : state.lVal & STATE_SYSTEM_MIXED ? "- " : ". ";
            }
        }
        row += SUCCEEDED(object->get_accName(id, &name)) ? TakeText(name) : "(no name)";
        // A row without a description and a row with an empty one read the same: the name alone,
        // with no " | ".
        if (SUCCEEDED(object->get_accDescription(id, &description))) {
            const std::string text = TakeText(description);
            if (!text.empty()) row += " | " + text;
        }
        rows.push_back(row);
    }
    object->Release();
    return rows;
}

class AccessibilityTest : public testing::Test {
protected:
    // Destroy only queues a top-level window for deletion, and idle processing carries it out.
    // Doing so here closes the window while dir still exists, since the fixture's members go after
    // TearDown.
    void TearDown() override {
        if (frame) frame->Destroy();
        wxTheApp->ProcessIdle();
        OverrideProgramDirectory("");
    }

    TempDir dir;
    // Set by the test and destroyed in TearDown; it stays null if a test stops before making its
    // window.
    wxFrame* frame = nullptr;
};

TEST_F(AccessibilityTest, BoardTreeRowsReadWithTheirNamesTicksAndOtherColumns) {
    // The override comes before NodeFilePath() and the tree. The tree is handed no list: its rows
    // come from the file written into the temporary folder.
    OverrideProgramDirectory(dir.path());
    WriteNodeFile(NodeFilePath(), SampleList());
    frame = new wxFrame(nullptr, wxID_ANY, "tree", wxDefaultPosition, wxSize(800, 600));
    auto* tree = new treeGroupList(frame);
    frame->Show();
    const wxTreeListItem first = tree->GetFirstChild(tree->GetRootItem());
    tree->Expand(first);
    const wxTreeListItem second = tree->GetNextSibling(tree->GetFirstChild(first));
    // CheckItem changes this row alone, so the parent's state is worked out again in the next
    // call. With "Шкаф А" ticked and "Шкаф Б" not, the first group becomes mixed.
    tree->CheckItem(second, wxCHK_UNCHECKED);
    tree->UpdateItemParentStateRecursively(second);
    wxYield();

    // The toolkit puts the state into the name as well: "выбрано" for ticked, "сброшенный" for
    // unticked, "неопределён" for mixed. Empty cells are left out, so "Шкаф Б", which has no check
    // results, reads with its IP only.
    const std::string checkedBoard =
        "x Шкаф А выбрано | IP: 192.168.0.10, Время проверки: 05/03/24 14:07:04, Время на блоке: 05/03/24 14:07:09, "
        "Разница: -1 дней 00:00:05";
    // Four rows, not five: the second group was never expanded, so its board "Шкаф В" is not among
    // the visible rows.
    EXPECT_EQ(AccessibleRows(*tree->GetDataView(), true),
              (std::vector<std::string>{"- Подстанция 1 неопределён", checkedBoard, ". Шкаф Б сброшенный | IP: 192.168.0.11",
                                        "x Подстанция 2 выбрано"}));

    // Sorted by name, descending, as a click on the column's title sorts: each tick stays with
    // its row as the rows are shown.
    tree->SetSortColumn(0, false);
    tree->GetDataView()->GetModel()->Resort();
    wxYield();
    // Sorting reorders siblings and keeps boards under their group: "Подстанция 2" moves above
    // "Подстанция 1", and inside the latter "Шкаф Б" above "Шкаф А".
    EXPECT_EQ(AccessibleRows(*tree->GetDataView(), true),
              (std::vector<std::string>{"x Подстанция 2 выбрано", "- Подстанция 1 неопределён",
                                        ". Шкаф Б сброшенный | IP: 192.168.0.11", checkedBoard}));
}

TEST_F(AccessibilityTest, HistoryListsReadRowByRowWithEachCellUnderItsTitle) {
    // The simulated times are built from midnight in UTC+3, so the zone must be set before the
    // window formats them; otherwise 03:00 would read as another hour. _tzset makes the C runtime
    // take up the new value.
    _putenv_s("TZ", "MSK-3");
    _tzset();
    const std::string path = dir / "data/history.db";
    WriteThreeWeeks(path);
    auto* history = new HistoryFrame(nullptr, path);
    // The same window under two pointers: TearDown destroys it through frame, while history
    // reaches the lists that only HistoryFrame has.
    frame = history;
    history->Show();
    history->ShowRun(0);
    wxYield();

    const std::vector<std::string> runs = AccessibleRows(*history->runList, false);
    // 21 days of two runs each and the last night's run make 43. If the list's object could not be
    // had, the printed front row is the error text. Stopping here also protects the range of two
    // rows taken below.
    ASSERT_EQ(runs.size(), static_cast<std::size_t>(2 * kDays + 1)) << runs.front();
    // Newest first: 1 December plus 21 days is the night of the 22nd, where one of four boards
    // failed, and before it comes the check of the 21st.
    EXPECT_EQ(std::vector<std::string>(runs.begin(), runs.begin() + 2),
              (std::vector<std::string>{"22.12.2026 03:00:00 | Вид: Автоматический запуск, Результат: 3 из 4, Эталон: часы компьютера",
                                        "21.12.2026 09:00:00 | Вид: Проверка, Результат: проверено 4, с ошибкой 0, Эталон: "
                                        "часы компьютера"}));
    // Row 0 is that last run. The unreachable board is listed first, and the others follow in the
    // order they were recorded.
    EXPECT_EQ(AccessibleRows(*history->runBoards, false),
              (std::vector<std::string>{"Цех 2 | Узел: Щит 3, Адрес: 10.0.0.3, Синхронизация: Блок недоступен",
                                        "Цех 1 | Узел: Щит 1, Адрес: 10.0.0.1, Синхронизация: Время установлено",
                                        "Цех 1 | Узел: Щит 2, Адрес: 10.0.0.2, Синхронизация: Время установлено",
                                        "Цех 2 | Узел: Щит 4, Адрес: 10.0.0.4, Синхронизация: Время установлено"}));

    history->pages->SetSelection(1);
    wxYield();
    // Each check comes six hours, 0.25 day, after the synchronisation. "Щит 1" is then 3 * 100 *
    // 0.25 = 75 s behind, which makes -300 s a day; "Щит 4" is 250 s ahead, so +1000. The largest
    // drift by size comes first, and "Щит 2", which does not drift, has no such cell.
    EXPECT_EQ(AccessibleRows(*history->boardList, false),
              (std::vector<std::string>{"Цех 2 | Узел: Щит 4, Адрес: 10.0.0.4, Уход (+ спешат), с/сутки: +1000,0 ± 8,0",
                                        "Цех 1 | Узел: Щит 1, Адрес: 10.0.0.1, Уход (+ спешат), с/сутки: -300,0 ± 8,0",
                                        "Цех 2 | Узел: Щит 3, Адрес: 10.0.0.3, Уход (+ спешат), с/сутки: -100,0 ± 8,0",
                                        "Цех 1 | Узел: Щит 2, Адрес: 10.0.0.2"}));
}

TEST_F(AccessibilityTest, LogPaneReadLineByLine) {
    frame = new wxFrame(nullptr, wxID_ANY, "log", wxDefaultPosition, wxSize(800, 600));
    auto* pane = new LogPane(frame);
    frame->Show();
    // The first record stops in the middle of a line and the second completes it. They must read
    // as one row, and the closing line break must not add an empty one.
    pane->AppendRecord(Cp1251("Группа Цех 1\nШкаф А 10.0.0.1\nАвторизация "));
    pane->AppendRecord(Cp1251("прошла успешно\n"));
    wxYield();
    EXPECT_EQ(AccessibleRows(*pane, false),
              (std::vector<std::string>{"Группа Цех 1", "Шкаф А 10.0.0.1", "Авторизация прошла успешно"}));
}

}  // namespace
