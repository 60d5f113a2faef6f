// The main window as the user meets it: layout, clock, menus, the prompt for a board list,
// the settings commands, the auto-start dialog, About and help.

#include "app/app.h"
#include "app/log_pane.h"
#include "app/program_module.h"
#include "app/reference_dialog.h"
#include "app/toolkit_assertions.h"
#include "frame_testing.h"
#include "message_testing.h"
#include "nodetree/find_bar.h"
#include "nodetree/tree_group_list.h"
#include "schedule/scheduled_task.h"
#include "schedule/task_dialog.h"
#include "store/cp1251.h"
#include "store/map_text.h"
#include "store/node_file.h"
#include "store/program_directory.h"
#include "support/fake_crontab.h"
#include "support/temp_dir.h"
#include "version.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/colour.h>
#include <wx/dataview.h>
#include <wx/datetime.h>
#include <wx/menu.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <thread>
#include <unistd.h>
#include <webkit2/webkit2.h>

template <>
class wxExpectModal<TaskDialog> : public wxExpectModalBase<TaskDialog> {
public:
    // `status`: the first line the dialog must show, or none when no task is registered.
    wxExpectModal(int answer, int hour = 0, int minute = 0, int second = 0, int days = 1,
                  const char* status = nullptr)
        : answer_(answer), hour_(hour), minute_(minute), second_(second), days_(days),
          expectRegistered_(status != nullptr), status_(status ? status : "") {}

protected:
    int OnInvoked(TaskDialog* dialog) const override {
        EXPECT_EQ(dialog->taskRegistered, expectRegistered_);
        EXPECT_EQ(dialog->FindWindow(wxID_NO) != nullptr, expectRegistered_);
        const auto* firstText = dynamic_cast<wxStaticText*>(dialog->GetChildren().GetFirst()->GetData());
        if (expectRegistered_) {
            EXPECT_TRUE(firstText && firstText->GetLabel().utf8_string() == status_)
                << (firstText ? firstText->GetLabel().utf8_string() : "no status line");
        } else {
            EXPECT_EQ(firstText, nullptr);
        }
        if (!expectRegistered_) {
            EXPECT_EQ(dialog->daysSpin->GetValue(), 1);
        }
        EXPECT_EQ(dialog->daysSpin->GetMin(), 1);
        EXPECT_EQ(dialog->daysSpin->GetMax(), 100);
        dialog->timePicker->SetTime(hour_, minute_, second_);
        dialog->daysSpin->SetValue(days_);
        return answer_;
    }

private:
    int answer_, hour_, minute_, second_, days_;
    bool expectRegistered_;
    std::string status_;
};

// Checks the time and interval the auto-start dialog opens with, and answers without changing
// them, as Enter does.
class ExpectTaskDialogAt : public wxExpectModalBase<TaskDialog, ExpectTaskDialogAt> {
public:
    ExpectTaskDialogAt(const char* time, int days, int answer) : time_(time), days_(days), answer_(answer) {}

protected:
    int OnInvoked(TaskDialog* dialog) const override {
        EXPECT_EQ(dialog->timePicker->GetValue().Format("%H:%M:%S").utf8_string(), time_);
        EXPECT_EQ(dialog->daysSpin->GetValue(), days_);
        return answer_;
    }

private:
    std::string time_;
    int days_;
    int answer_;
};

// Chooses a file in the toolkit's file dialog. The native chooser takes a path set from code
// only once it has loaded the folder, so wait for that before answering.
class ExpectFileChosen : public wxExpectModalBase<wxFileDialog, ExpectFileChosen> {
public:
    explicit ExpectFileChosen(const std::string& path) : path_(wxString::FromUTF8(path)) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override {
        dialog->SetPath(path_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (dialog->GetPath() != path_ && std::chrono::steady_clock::now() < deadline) {
            wxYield();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(dialog->GetPath(), path_);
        return wxID_OK;
    }

private:
    wxString path_;
};

namespace {

wxString U(const char* utf8) { return wxString::FromUTF8(utf8); }

class MainFrameTest : public MainFrameFixture {
protected:
    void WriteNodeFile(const std::string& utf8Lines) {
        std::filesystem::create_directories(dir / "data");
        WriteWholeFile(dir / "data/data.ini", Cp1251(utf8Lines));
    }
};

TEST_F(MainFrameTest, WindowHasItsTitleSizeMenusAndButtonsInOrder) {
    OpenFrame();
    EXPECT_EQ(frame->GetTitle(), "Horolan");
    EXPECT_EQ(frame->GetSize(), wxSize(800, 600));

    wxMenuBar* menus = frame->GetMenuBar();
    // "&Узлы" holds the commands over the boards of the tree, beside the menus of the board list.
    ASSERT_EQ(menus->GetMenuCount(), 4u);
    EXPECT_EQ(menus->GetMenuLabel(0), U("&Файл"));
    EXPECT_EQ(menus->GetMenuLabel(1), U("&Узлы"));
    EXPECT_EQ(menus->GetMenuLabel(2), U("&Настройки"));
    EXPECT_EQ(menus->GetMenuLabel(3), U("&Помощь"));
    const struct { int id; const char* label; int menu; } items[] = {
        {5050, "&Импорт карты Wardex", 0},
        {kMenuFind, "Найти…\tCtrl+F", 1},
        {kMenuTickTroubled, "Отметить проблемные", 1},
        {kMenuPreciseCheck, "&Точная проверка\tCtrl+T", 1},
        {5051, "&Установить время автоматического запуска", 2},
        {5055, "&Сбросить настройки", 2},
        {5052, "&О программе", 3},
        {5053, "&Справка", 3},
    };
    for (const auto& item : items) {
        wxMenu* owner = nullptr;
        wxMenuItem* menuItem = menus->FindItem(item.id, &owner);
        ASSERT_NE(menuItem, nullptr) << item.id;
        EXPECT_EQ(menuItem->GetItemLabel(), U(item.label));
        EXPECT_EQ(owner, menus->GetMenu(item.menu));
    }
    EXPECT_EQ(menus->FindItem(5054), nullptr);

    EXPECT_EQ(frame->btnCheck->GetLabel(), U("Проверить"));
    EXPECT_EQ(frame->btnSync->GetLabel(), U("Синхронизировать"));
    EXPECT_EQ(frame->btnAddNodes->GetLabel(), U("Добавить узлы"));
    EXPECT_LT(frame->btnCheck->GetPosition().x, frame->btnSync->GetPosition().x);
    EXPECT_EQ(frame->btnCheck->GetPosition().y, frame->btnSync->GetPosition().y);
    EXPECT_LT(frame->btnSync->GetPosition().y, frame->tree->GetPosition().y);
    EXPECT_LT(frame->tree->GetPosition().y, frame->btnAddNodes->GetPosition().y);
    EXPECT_LT(frame->btnAddNodes->GetPosition().y, frame->logText->GetPosition().y);
    // The find bar stays out of the window's layout until it is opened.
    EXPECT_FALSE(frame->findBar->IsShown());
    EXPECT_EQ(frame->tree->GetPosition().y, frame->btnSync->GetRect().GetBottom() + 1 + 10 + 10);

    EXPECT_EQ(frame->logText->LineCount(), 0);
}

TEST_F(MainFrameTest, ClockShowsTheTimeAtOnceAndAdvances) {
    OpenFrame();
    const wxString first = frame->timeLabel->GetLabel();
    wxDateTime parsed;
    EXPECT_TRUE(parsed.ParseFormat(first, "%H:%M:%S")) << first;
    // The whole time text must fit: the label is sized for it, not for its empty start.
    EXPECT_GE(frame->timeLabel->GetSize().x, frame->timeLabel->GetTextExtent(first).x);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (frame->timeLabel->GetLabel() == first && std::chrono::steady_clock::now() < deadline) {
        wxYield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(frame->timeLabel->GetLabel(), first);
}

TEST_F(MainFrameTest, AboutShowsTheVersion) {
    OpenFrame();
    const std::string about = std::string("Версия программы: ") + kVersion;
    wxTEST_DIALOG(frame->OnAbout(command), ExpectMessage(about.c_str(), "О программе"));
}

TEST_F(MainFrameTest, HelpWithoutThePageSaysSoInTheLog) {
    OpenFrame();
    const size_t windows = wxTopLevelWindows.size();
    frame->OnHelp(command);
    EXPECT_EQ(LogText(), "Не удалось открыть файл справки!\n");
    EXPECT_EQ(wxTopLevelWindows.size(), windows);
}

TEST_F(MainFrameTest, HelpOpensANewWindowEachTime) {
    // Where the engine's default context keeps its files for this test program: left by an
    // earlier build, it would hide nothing of this run.
    const std::filesystem::path engineDefault = std::filesystem::path(g_get_user_data_dir()) / g_get_prgname();
    std::filesystem::remove_all(engineDefault);
    std::filesystem::create_directories(dir / "info");
    std::filesystem::copy_file(HOROLAN_TEST_DATA "/../../info/help.html", dir / "info/help.html");
    OpenFrame();
    frame->OnHelp(command);
    frame->OnHelp(command);
    std::vector<wxWindow*> helpWindows;
    for (wxWindow* window : wxTopLevelWindows) {
        if (window->GetLabel() == U("Справка")) helpWindows.push_back(window);
    }
    ASSERT_EQ(helpWindows.size(), 2u);
    EXPECT_EQ(helpWindows[0]->GetSize(), wxSize(800, 600));
    EXPECT_EQ(helpWindows[0]->GetParent(), nullptr);

    // Once the page is shown, the web engine has kept nothing in the program's data folder, nor
    // in the one it would take by default (the user's data folder under the program's name).
    ASSERT_EQ(helpWindows[0]->GetChildren().size(), 1u);
    auto* view = WEBKIT_WEB_VIEW(helpWindows[0]->GetChildren().front()->GetHandle());
    for (int i = 0; i < 1000 && !webkit_web_view_get_title(view); ++i) {
        wxYield();
        wxMilliSleep(10);
    }
    EXPECT_STREQ(webkit_web_view_get_title(view), "Horolan — справка");
    EXPECT_FALSE(std::filesystem::exists(dir / "data"));
    EXPECT_FALSE(std::filesystem::exists(engineDefault));
    for (wxWindow* window : helpWindows) window->Destroy();
    EXPECT_EQ(LogText(), "");
}

TEST_F(MainFrameTest, RunWithoutBoardsAsksForAMapAndStopsWhenTheDialogIsCancelled) {
    OpenFrame();
    wxTEST_DIALOG(frame->OnCheck(command),
                  ExpectMessage("Выберите файл с конфигурацией!", "Конфигурация"),
                  wxExpectModal<wxFileDialog>(wxEmptyString, wxID_CANCEL));
    EXPECT_EQ(LogText(), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "data/data.ini"));
}

TEST_F(MainFrameTest, RunWithAnEmptyGroupDoesNotAsk) {
    WriteNodeFile("[GroupNode]\r\nПустая\r\n");
    OpenFrame();
    frame->OnCheck(command);
    EXPECT_EQ(LogText(), "Группа Пустая\n");
}

TEST_F(MainFrameTest, RunWithoutBoardsImportsTheChosenMapAndChecksEveryBoard) {
    // Port 1 on loopback refuses at once: every board is quickly unreachable.
    const std::string map =
        "[Common]\r\n[AreaNodes]\r\n[GroupNodes]\r\nName[1]=Цех\r\nName[2]=Склад\r\n[DevNodes]\r\n"
        "IP[1]=127.0.0.1:1\r\nName[1]=Шкаф 1\r\nLogin[1]=admin\r\nPassword[1]=x\r\nImport[1]=1\r\nParent[1]=Цех\r\n"
        "IP[2]=127.0.0.2:1\r\nName[2]=Шкаф 2\r\nLogin[2]=admin\r\nPassword[2]=y\r\nImport[2]=1\r\nParent[2]=Склад\r\n";
    WriteWholeFile(dir / "site.ini", Cp1251(map));
    OpenFrame();
    wxTEST_DIALOG(frame->OnCheck(command),
                  ExpectMessage("Выберите файл с конфигурацией!", "Конфигурация"),
                  ExpectFileChosen(dir / "site.ini"));
    EXPECT_EQ(frame->mapFilePath, wxString::FromUTF8(dir / "site.ini"));
    EXPECT_EQ(LogText(),
              "Группа Цех\nШкаф 1 127.0.0.1:1\nБлок недоступен\n\n"
              "Группа Склад\nШкаф 2 127.0.0.2:1\nБлок недоступен\n\n");
    ASSERT_EQ(frame->tree->nodes().groups.size(), 2u);
    const NodeList saved = [&] { NodeList list; LoadNodeFile(list); return list; }();
    EXPECT_EQ(saved, frame->tree->nodes());
}

TEST_F(MainFrameTest, AUtf8MapIsConvertedThroughItsModule) {
    const std::string map =
        "[Common]\r\nencode=utf8\r\n[AreaNodes]\r\n[GroupNodes]\r\nName[1]=Цех №1\r\n[DevNodes]\r\n"
        "IP[1]=10.0.0.1\r\nName[1]=Шкаф ✓ 1\r\nLogin[1]=админ\r\nPassword[1]=пароль\r\nImport[1]=1\r\n"
        "Parent[1]=Цех №1\r\n";
    WriteWholeFile(dir / "site.ini", map);
    OpenFrame();
    wxCommandEvent menu(wxEVT_MENU, kMenuImportMap);
    wxTEST_DIALOG(frame->ProcessWindowEvent(menu), ExpectFileChosen(dir / "site.ini"));
    // The check mark has no Windows-1251 form and is dropped.
    const NodeList expected{{{Cp1251("Цех №1"), {{"10.0.0.1", Cp1251("Шкаф  1"), Cp1251("админ"), Cp1251("пароль"), "", "", ""}}}}};
    EXPECT_EQ(frame->tree->nodes(), expected);
}

TEST(ProgramModule, AMissingModuleOrFunctionIsExplained) {
    std::string reason;
    EXPECT_EQ(ProgramModuleFunction("horolan-no-such-module", "Anything", reason), nullptr);
    EXPECT_NE(reason.find(ProgramModulePath("horolan-no-such-module")), std::string::npos) << reason;
    reason.clear();
    EXPECT_EQ(ProgramModuleFunction(kMapTextModuleName, "NoSuchFunction", reason), nullptr);
    EXPECT_NE(reason.find("NoSuchFunction"), std::string::npos) << reason;
    reason.clear();
    EXPECT_NE(ProgramModuleFunction(kMapTextModuleName, kMapTextFunctionName, reason), nullptr);
    EXPECT_EQ(reason, "");
}

// Standard error of the process, caught in a file while alive.
class CapturedStderr {
public:
    explicit CapturedStderr(const std::string& path) : saved_(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    ~CapturedStderr() {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

private:
    int saved_;
};

TEST(ToolkitAssertions, AreLoggedOnStandardErrorAndTheProgramGoesOn) {
    TempDir dir;
    const int expectedLine = __LINE__ + 6;
    int red = -1;
    {
        CapturedStderr captured(dir / "stderr");
        // The test main fails a test on any assertion: the program's own handler for this one.
        const wxAssertHandler_t testHandler = wxSetAssertHandler(LogToolkitAssertion);
        wxASSERT_MSG(2 + 2 == 5, "arithmetic");
        red = wxColour().Red();  // the toolkit's own check: no colour has no red
        wxSetAssertHandler(testHandler);
    }
    EXPECT_EQ(red, 0);  // the toolkit went on past its check
    const std::string text = ReadWholeFile(dir / "stderr");
    const std::string own = std::string("horolan: toolkit assertion failed in ") + __func__ + " at " + __FILE__ + ":" +
                            std::to_string(expectedLine) + ": 2 + 2 == 5: arithmetic\n";
    EXPECT_EQ(text.substr(0, own.size()), own);
    const std::string toolkit = text.substr(std::min(own.size(), text.size()));
    // e.g. horolan: toolkit assertion failed in Red at ./src/gtk/colour.cpp:186: "IsOk()": invalid colour
    for (const char* part : {"horolan: toolkit assertion failed in Red at ", "colour.cpp:", "IsOk()", ": invalid colour\n"})
        EXPECT_NE(toolkit.find(part), std::string::npos) << part << " in " << toolkit;
}

const char* kTwoGroups =
    "[GroupNode]\r\nЦех\r\n10.0.0.1\r\nШкаф 1\r\nadmin\r\n\r\n\r\n\r\n\r\n\r\n"
    "10.0.0.2\r\nШкаф 2\r\nadmin\r\n\r\n\r\n\r\n\r\n\r\n"
    "[GroupNode]\r\nСклад\r\n10.0.0.1\r\nШкаф 1\r\nadmin\r\n\r\n\r\n\r\n\r\n\r\n";

// Sends the activation of a row as a double click or Enter would. True when the activation
// was consumed, so the view does not also fold or unfold the row.
bool Activate(treeGroupList* tree, wxTreeListItem item) {
    wxDataViewEvent event(wxEVT_DATAVIEW_ITEM_ACTIVATED, tree->GetDataView(), wxDataViewItem(item.GetID()));
    return tree->GetDataView()->ProcessWindowEvent(event);
}

TEST_F(MainFrameTest, AddingABoardPutsItIntoTheAddedGroupAndClearsTicks) {
    WriteNodeFile(kTwoGroups);
    OpenFrame();
    wxTEST_DIALOG(frame->OnAddNodes(command), wxExpectModal<AddNodeDlg>("192.168.1.300", "Новый", "user", ""));
    const NodeList& nodes = frame->tree->nodes();
    ASSERT_EQ(nodes.groups.size(), 3u);
    EXPECT_EQ(nodes.groups[2].name, Cp1251("Добавленные узлы"));
    ASSERT_EQ(nodes.groups[2].nodes.size(), 1u);
    EXPECT_EQ(nodes.groups[2].nodes[0].ip, "192.168.1.300");
    EXPECT_EQ(frame->tree->CollectChecked().groups.size(), 0u);
    NodeList saved;
    LoadNodeFile(saved);
    EXPECT_EQ(saved, nodes);
}

TEST_F(MainFrameTest, AnEmptyFieldIsRefusedAndKeepsTheTicks) {
    WriteNodeFile(kTwoGroups);
    OpenFrame();
    const std::string before = ReadWholeFile(dir / "data/data.ini");
    wxTEST_DIALOG(frame->OnAddNodes(command), wxExpectModal<AddNodeDlg>("10.0.0.9", "", "user", "pw"),
                  ExpectMessage("Одно из полей не заполненно!", "Внимание!"));
    EXPECT_EQ(frame->tree->CollectChecked(), frame->tree->nodes());
    EXPECT_EQ(ReadWholeFile(dir / "data/data.ini"), before);
}

// A node file that cannot be read (here a folder in its place, which no account can read) is
// named at start and never written over: the window's list holds none of its boards. Once it
// can be read again, the window takes its boards instead of replacing them.
TEST_F(MainFrameTest, ANodeFileThatCannotBeReadIsNamedAndNotWrittenOver) {
    const std::string nodeFile = dir / "data/data.ini";
    std::filesystem::create_directories(nodeFile);
    frame = OpenMainFrame(true);
    const std::string line = "Не удалось прочитать файл узлов " + nodeFile + ": Is a directory\n";
    EXPECT_EQ(LogText(), line);
    const std::string refused = "Не удалось прочитать файл узлов:\n" + nodeFile +
                                "\nIs a directory\n\nСписок узлов не сохраняется, пока этот файл не читается: "
                                "иначе его узлы были бы потеряны.";
    // The run buttons name the file, instead of asking for a map that would replace it.
    wxTEST_DIALOG(frame->OnCheck(command), ExpectMessage(refused.c_str(), "Ошибка"));
    wxTEST_DIALOG(frame->OnAddNodes(command), wxExpectModal<AddNodeDlg>("10.0.0.9", "Новый", "user", ""),
                  ExpectMessage(refused.c_str(), "Ошибка"));
    EXPECT_TRUE(std::filesystem::is_directory(nodeFile));

    std::filesystem::remove(nodeFile);
    WriteNodeFile(kTwoGroups);
    const std::string boards = ReadWholeFile(nodeFile);
    wxTEST_DIALOG(frame->OnAddNodes(command), wxExpectModal<AddNodeDlg>("10.0.0.8", "Ещё", "user", ""),
                  ExpectMessage("Файл узлов снова читается: список узлов загружен из него.\n"
                                "Последнее изменение не сохранено.",
                                "Внимание"));
    EXPECT_EQ(ReadWholeFile(nodeFile), boards);
    NodeList onDisk;
    LoadNodeFile(onDisk);
    EXPECT_EQ(frame->tree->nodes(), onDisk);
    EXPECT_FALSE(frame->tree->unreadableNodeFile());

    // From now on the list is the file's own, and changes are saved as ever.
    wxTEST_DIALOG(frame->OnAddNodes(command), wxExpectModal<AddNodeDlg>("10.0.0.8", "Ещё", "user", ""));
    NodeList saved;
    LoadNodeFile(saved);
    EXPECT_EQ(saved.groups.size(), onDisk.groups.size() + 1);
}

// Enter in the time field presses "Установить время": it is the dialog's default button, and
// the field leaves Enter to the dialog.
TEST_F(MainFrameTest, EnterInTheAutoStartTimeFieldSetsTheTime) {
    FakeCrontab crontab;  // the dialog asks it whether the task is registered
    OpenFrame();
    TaskDialog dialog(frame, "");
    EXPECT_EQ(dialog.GetDefaultItem(), dialog.setButton);
    EXPECT_EQ(dialog.setButton->GetId(), wxID_OK);
    for (const wxWindow* part : dialog.timePicker->GetChildren()) EXPECT_FALSE(part->HasFlag(wxTE_PROCESS_ENTER));
}

TEST_F(MainFrameTest, ARefusedDuplicateStillRebuildsAndSaves) {
    WriteNodeFile(kTwoGroups);
    OpenFrame();
    wxTEST_DIALOG(frame->OnAddNodes(command), wxExpectModal<AddNodeDlg>("10.0.0.2", "Шкаф 2", "x", ""),
                  ExpectMessage("Узел с таким названием и IP уже существует!", "Внимание"));
    EXPECT_EQ(frame->tree->nodes().groups.size(), 2u);
    EXPECT_EQ(frame->tree->CollectChecked().groups.size(), 0u);
}

TEST_F(MainFrameTest, DeletingABoardRemovesItFromEveryGroupAndEmptiedGroups) {
    WriteNodeFile(kTwoGroups);
    OpenFrame();
    const wxTreeListItem firstGroup = frame->tree->GetFirstChild(frame->tree->GetRootItem());
    const wxTreeListItem firstBoard = frame->tree->GetFirstChild(firstGroup);

    // The Enter that activated the row, pressed again, answers "Отмена".
    wxTEST_DIALOG(Activate(frame->tree, firstBoard),
                  ExpectMessage("Удалить узел?", "Удаление узла", wxID_CANCEL, wxCANCEL_DEFAULT));
    EXPECT_EQ(frame->tree->nodes().groups.size(), 2u);

    wxTEST_DIALOG(Activate(frame->tree, firstBoard), ExpectMessage("Удалить узел?", "Удаление узла"));
    const NodeList& nodes = frame->tree->nodes();
    ASSERT_EQ(nodes.groups.size(), 1u);
    EXPECT_EQ(nodes.groups[0].name, Cp1251("Цех"));
    ASSERT_EQ(nodes.groups[0].nodes.size(), 1u);
    EXPECT_EQ(nodes.groups[0].nodes[0].ip, "10.0.0.2");
    NodeList saved;
    LoadNodeFile(saved);
    EXPECT_EQ(saved, nodes);
}

TEST_F(MainFrameTest, ActivatingAGroupRowDoesNothing) {
    WriteNodeFile(kTwoGroups);
    OpenFrame();
    const wxTreeListItem group = frame->tree->GetFirstChild(frame->tree->GetRootItem());
    EXPECT_TRUE(Activate(frame->tree, group));  // consumed, and no dialog may appear
    EXPECT_FALSE(frame->tree->IsExpanded(group));
    EXPECT_EQ(frame->tree->nodes().groups.size(), 2u);
}

// Whether the pane shows its last line. GTK scrolls a list once it has laid it out, which
// under a window manager may take a few turns of the event loop.
bool ShowsTheEnd(LogPane& pane) {
    for (int i = 0; i < 500; ++i) {
        const wxDataViewItem top = pane.GetTopItem();
        if (top.IsOk() && pane.RowOf(top) + pane.GetCountPerPage() >= pane.LineCount() - 1) return true;
        wxYield();
        wxMilliSleep(10);
    }
    return false;
}

TEST_F(MainFrameTest, LogPaneShowsALineARowFollowsTheEndAndCopiesSelectedLines) {
    OpenFrame();
    LogPane& pane = *frame->logText;
    for (int i = 0; i < 3000; ++i) frame->Log() << Cp1251("Строка ") << i << "\n";
    frame->Log() << Cp1251("Группа ") << Cp1251("Цех") << std::flush;
    frame->Log() << "\n" << std::flush;
    wxYield();
    ASSERT_EQ(pane.LineCount(), 3001);
    EXPECT_EQ(pane.LineText(0), U("Строка 0"));
    EXPECT_EQ(pane.LineText(3000), U("Группа Цех"));
    EXPECT_TRUE(ShowsTheEnd(pane));
    // A taller pane, as a maximised window gives it, still shows the end.
    const wxSize before = pane.GetSize();
    pane.SetSize(wxSize(before.x, before.y * 3));
    EXPECT_TRUE(ShowsTheEnd(pane));
    pane.SetSize(before);
    const std::string text = pane.GetValue().utf8_string();
    EXPECT_EQ(text.rfind("Строка 0\nСтрока 1\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 38), "Строка 2999\nГруппа Цех\n");

    pane.Select(pane.ItemOf(3000));
    pane.Select(pane.ItemOf(1));
    EXPECT_EQ(pane.SelectedText(), U("Строка 1\nГруппа Цех\n"));
    wxKeyEvent copy(wxEVT_KEY_DOWN);
    copy.m_keyCode = 'C';
    copy.SetControlDown(true);
    pane.ProcessWindowEvent(copy);
    wxTextDataObject copied;
    {
        wxClipboardLocker clipboard;
        ASSERT_FALSE(!clipboard);
        ASSERT_TRUE(wxTheClipboard->GetData(copied));
    }
    EXPECT_EQ(copied.GetText(), U("Строка 1\nГруппа Цех\n"));
    pane.SelectAll();
    EXPECT_EQ(pane.GetSelectedItemsCount(), 3001);
}

// A run writes its boards' lines in bursts, which the list takes in together: every line is a row
// of the list by the event loop's next turn, and at once on a flush, the open line included.
TEST_F(MainFrameTest, LogPaneListHasEveryLineOfABurstAfterTheNextTurnAndAfterAFlush) {
    OpenFrame();
    LogPane& pane = *frame->logText;
    const auto* model = dynamic_cast<const wxDataViewVirtualListModel*>(pane.GetModel());
    ASSERT_NE(model, nullptr);
    const auto row = [model](unsigned index) {
        wxVariant value;
        model->GetValueByRow(value, index, 0);
        return value.GetString().utf8_string();
    };

    for (int i = 0; i < 500; ++i) frame->Log() << Cp1251("Блок ") << i << "\n";
    wxYield();
    ASSERT_EQ(model->GetCount(), 500u);
    EXPECT_EQ(row(499), "Блок 499");

    for (int i = 500; i < 1000; ++i) frame->Log() << Cp1251("Блок ") << i << "\n";
    frame->Log() << Cp1251("Группа") << std::flush;
    ASSERT_EQ(model->GetCount(), 1001u);
    EXPECT_EQ(row(999), "Блок 999");
    EXPECT_EQ(row(1000), "Группа");
    frame->Log() << Cp1251(" Цех") << "\n" << std::flush;
    ASSERT_EQ(model->GetCount(), 1001u);
    EXPECT_EQ(row(1000), "Группа Цех");
    EXPECT_TRUE(ShowsTheEnd(pane));
}

const char* kFindSite =
    "[GroupNode]\r\nЦех 1\r\n"
    "192.168.100.200\r\nШкаф Ёлка\r\nadmin\r\n\r\n\r\n\r\n\r\n\r\n"
    "10.0.0.11:8080\r\nPump Station\r\nadmin\r\n\r\n\r\n\r\n\r\n\r\n"
    "10.0.0.12\r\nшкаф насосной\r\nadmin\r\n\r\n\r\n\r\n\r\n\r\n"
    "[GroupNode]\r\nЦех 2\r\n"
    "10.1.0.5\r\nКотельная\r\nadmin\r\n\r\n\r\n\r\n\r\n\r\n"
    "10.1.0.6\r\nШКАФ котельной\r\nadmin\r\n\r\n\r\n\r\n\r\n\r\n";

// A key pressed in the find field, as the window hands it to the bar before the field sees it.
void PressInFindField(MainFrame& frame, int key, bool shift = false) {
    wxKeyEvent press(wxEVT_CHAR_HOOK);
    press.m_keyCode = key;
    press.SetShiftDown(shift);
    press.SetEventObject(frame.findBar->field);
    frame.findBar->field->ProcessWindowEvent(press);
}

std::string SelectedName(const treeGroupList& tree) {
    const wxTreeListItem selected = tree.GetSelection();
    return selected.IsOk() ? tree.GetItemText(selected).utf8_string() : "";
}

TEST_F(MainFrameTest, FindSelectsBoardsByPartOfNameOrAddressInListOrderAndWrapsRound) {
    WriteNodeFile(kFindSite);
    OpenFrame();
    const int treeTop = frame->tree->GetPosition().y;
    wxCommandEvent menu(wxEVT_MENU, kMenuFind);
    frame->ProcessWindowEvent(menu);
    ASSERT_TRUE(frame->findBar->IsShown());
    EXPECT_GT(frame->tree->GetPosition().y, treeTop);

    enum Action { kType, kEnter, kShiftEnter, kF3, kShiftF3 };
    const struct {
        Action action;
        const char* typed;
        const char* selected;
        const char* status;
    } steps[] = {
        {kType, "STATION", "Pump Station", ""},
        {kType, ".0.11:80", "Pump Station", ""},
        {kType, "100.200", "Шкаф Ёлка", ""},
        {kType, "КОТЕЛЬН", "Котельная", ""},
        {kType, "шкаф", "Шкаф Ёлка", ""},
        {kEnter, "", "шкаф насосной", ""},
        {kF3, "", "ШКАФ котельной", ""},
        {kEnter, "", "Шкаф Ёлка", "Поиск продолжен с начала списка"},
        {kShiftEnter, "", "ШКАФ котельной", "Поиск продолжен с конца списка"},
        {kShiftF3, "", "шкаф насосной", ""},
        {kType, "нет такого", "шкаф насосной", "Не найдено"},
    };
    for (const auto& step : steps) {
        switch (step.action) {
        case kType: frame->findBar->field->SetValue(U(step.typed)); break;
        case kEnter: PressInFindField(*frame, WXK_RETURN); break;
        case kShiftEnter: PressInFindField(*frame, WXK_RETURN, true); break;
        case kF3: PressInFindField(*frame, WXK_F3); break;
        case kShiftF3: PressInFindField(*frame, WXK_F3, true); break;
        }
        const std::string what = std::string(step.typed) + " / step to " + step.selected;
        EXPECT_EQ(SelectedName(*frame->tree), step.selected) << what;
        EXPECT_EQ(frame->findBar->status->GetLabel().utf8_string(), step.status) << what;
        const wxTreeListItem selected = frame->tree->GetSelection();
        ASSERT_TRUE(selected.IsOk()) << what;
        EXPECT_TRUE(frame->tree->IsExpanded(frame->tree->GetItemParent(selected))) << what;
    }
    // Finding ticks nothing and unticks nothing.
    EXPECT_EQ(frame->tree->CollectChecked(), frame->tree->nodes());

    PressInFindField(*frame, WXK_ESCAPE);
    EXPECT_FALSE(frame->findBar->IsShown());
    EXPECT_EQ(frame->tree->GetPosition().y, treeTop);
}

TEST_F(MainFrameTest, TypingInTheTreeOpensFindWithTheTypedLetter) {
    WriteNodeFile(kFindSite);
    OpenFrame();
    wxKeyEvent typed(wxEVT_CHAR);
    typed.m_uniChar = U("Н")[0];
    typed.m_keyCode = WXK_NONE;
    typed.SetEventObject(frame->tree->GetDataView());
    frame->tree->GetDataView()->GetMainWindow()->ProcessWindowEvent(typed);
    ASSERT_TRUE(frame->findBar->IsShown());
    EXPECT_EQ(frame->findBar->field->GetValue(), U("Н"));
    EXPECT_EQ(SelectedName(*frame->tree), "шкаф насосной");
}

// Types the servers into the servers dialog and presses OK.
class ServersTyped : public wxExpectModalBase<ReferenceDialog, ServersTyped> {
public:
    explicit ServersTyped(const char* servers) : servers_(wxString::FromUTF8(servers)) {}

protected:
    int OnInvoked(ReferenceDialog* dialog) const override {
        dialog->ServerField()->SetValue(servers_);
        return wxID_OK;
    }
    wxString GetDefaultDescription() const override { return "the servers dialog"; }

private:
    wxString servers_;
};

// The daily task goes to a stand-in `crontab` whose table starts empty.
class SettingsCommandTest : public MainFrameTest {
protected:
    std::string ConfigFile() const { return ReadWholeFile(dir / "data/config.ini"); }

    FakeCrontab crontab;
};

TEST_F(SettingsCommandTest, ResetKeepingTheTaskRewritesOnlyTheTimeLine) {
    std::filesystem::create_directories(dir / "data");
    WriteWholeFile(dir / "data/config.ini", "A=1\r\nTime=07:30:00\r\nB=2\r\n");
    OpenFrame();
    EXPECT_EQ(frame->autoStartTime, "07:30:00");
    wxTEST_DIALOG(frame->OnResetSettings(command),
                  ExpectMessage("Действительно сбросить настройки?", "Сброс настроек"),
                  ExpectMessage("Удалить задачу?", "Сброс настроек", wxID_CANCEL));
    EXPECT_EQ(ConfigFile(), "Time=07:30:00\r\n");
    EXPECT_EQ(LogText(), "Настройки сброшены\n");
}

TEST_F(SettingsCommandTest, ResetWithTheTaskRemovesFileAndTask) {
    std::filesystem::create_directories(dir / "data");
    WriteWholeFile(dir / "data/config.ini", "Time=07:30:00\r\n");
    CreateScheduledTask("07:30:00", 1);
    ASSERT_TRUE(IsScheduledTaskRegistered());
    OpenFrame();
    wxTEST_DIALOG(frame->OnResetSettings(command),
                  ExpectMessage("Действительно сбросить настройки?", "Сброс настроек"),
                  ExpectMessage("Удалить задачу?", "Сброс настроек"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data/config.ini"));
    EXPECT_EQ(frame->autoStartTime, "");
    EXPECT_FALSE(IsScheduledTaskRegistered());
}

TEST_F(SettingsCommandTest, ResetCancelledChangesNothing) {
    std::filesystem::create_directories(dir / "data");
    WriteWholeFile(dir / "data/config.ini", "A=1\r\nTime=07:30:00\r\n");
    OpenFrame();
    wxTEST_DIALOG(frame->OnResetSettings(command),
                  ExpectMessage("Действительно сбросить настройки?", "Сброс настроек", wxID_CANCEL));
    EXPECT_EQ(ConfigFile(), "A=1\r\nTime=07:30:00\r\n");
    EXPECT_EQ(LogText(), "");
}

// The servers dialog writes the line "NtpServers=" and says it in the log; a reset takes the
// servers too and says that the boards are now set to the computer's clock.
TEST_F(SettingsCommandTest, ServersAreKeptInTheSettingsAndGoneWithAReset) {
    std::filesystem::create_directories(dir / "data");
    WriteWholeFile(dir / "data/config.ini", "Time=07:30:00\r\n");
    OpenFrame();
    EXPECT_NE(frame->timeLabel->GetToolTipText().utf8_string().find("Серверы времени не заданы"), std::string::npos);
    wxTEST_DIALOG(frame->OnReferenceServers(command), ServersTyped("ntp1.site, 10.0.0.5:1123"));
    EXPECT_EQ(ConfigFile(), "Time=07:30:00\r\nNtpServers=ntp1.site, 10.0.0.5:1123\r\n");
    EXPECT_EQ(LogText(), "Серверы времени: ntp1.site, 10.0.0.5:1123\n");
    EXPECT_NE(frame->timeLabel->GetToolTipText().utf8_string().find("эталону"), std::string::npos);

    wxTEST_DIALOG(frame->OnResetSettings(command),
                  ExpectMessage("Действительно сбросить настройки?", "Сброс настроек"),
                  ExpectMessage("Удалить задачу?", "Сброс настроек", wxID_CANCEL));
    EXPECT_EQ(ConfigFile(), "Time=07:30:00\r\n");
    EXPECT_EQ(LogText(), "Серверы времени: ntp1.site, 10.0.0.5:1123\nНастройки сброшены\n"
                         "Серверы времени удалены вместе с настройками: узлы теперь устанавливаются по часам "
                         "компьютера\n");
    EXPECT_NE(frame->timeLabel->GetToolTipText().utf8_string().find("Серверы времени не заданы"), std::string::npos);
}

TEST_F(SettingsCommandTest, AutoStartRegistersTheTaskAndRecordsTheTime) {
    WriteNodeFile("[GroupNode]\r\nЦех\r\n10.0.0.1\r\nШкаф\r\nadmin\r\n\r\n\r\n\r\n\r\n\r\n");
    OpenFrame();
    wxTEST_DIALOG(frame->OnSetAutoStart(command), wxExpectModal<TaskDialog>(wxID_OK, 21, 15, 0, 2));
    EXPECT_TRUE(IsScheduledTaskRegistered());
    const std::string crontabText = crontab.Table().value_or("");
    EXPECT_NE(crontabText.find("15 21 * * *"), std::string::npos) << crontabText;
    EXPECT_EQ(ConfigFile(), "Time=21:15:00\r\n");
    EXPECT_EQ(frame->autoStartTime, "21:15:00");
    EXPECT_EQ(frame->taskDays, 2);
    EXPECT_EQ(LogText(), "");

    // Opened again, the dialog tells that the task is registered and offers to delete it.
    wxTEST_DIALOG(frame->OnSetAutoStart(command), wxExpectModal<TaskDialog>(wxID_NO, 0, 0, 0, 1, "Задача уже зарегистрирована на 21:15:00!"));
    EXPECT_FALSE(IsScheduledTaskRegistered());
    EXPECT_EQ(ConfigFile(), "Time=\r\n");
    EXPECT_EQ(frame->autoStartTime, "");
}

// Opened over a registered task, the dialog shows the task's time and interval, so that Enter
// keeps the task as it is; without a known time it takes the task's own.
TEST_F(SettingsCommandTest, AutoStartOpensAtTheRegisteredTimeAndInterval) {
    WriteNodeFile("[GroupNode]\r\nЦех\r\n10.0.0.1\r\nШкаф\r\nadmin\r\n\r\n\r\n\r\n\r\n\r\n");
    OpenFrame();
    wxTEST_DIALOG(frame->OnSetAutoStart(command), wxExpectModal<TaskDialog>(wxID_OK, 6, 15, 0, 3));
    wxTEST_DIALOG(frame->OnSetAutoStart(command), ExpectTaskDialogAt("06:15:00", 3, wxID_OK));
    EXPECT_NE(crontab.Table().value_or("").find("15 6 * * *"), std::string::npos);
    EXPECT_NE(crontab.Table().value_or("").find(" 86400 \\% 3 "), std::string::npos) << crontab.Table().value_or("");
    EXPECT_EQ(ConfigFile(), "Time=06:15:00\r\n");
    EXPECT_EQ(frame->taskDays, 3);

    frame->autoStartTime.clear();
    CreateScheduledTask("05:00:07", 4);
    wxTEST_DIALOG(frame->OnSetAutoStart(command), ExpectTaskDialogAt("05:00:07", 4, wxID_CANCEL));
}

// The task code's bare failure text stays, and a line after it says what went wrong.
TEST_F(SettingsCommandTest, AutoStartThatCannotRegisterTheTaskSaysWhyAfterItsFailureText) {
    WriteNodeFile("[GroupNode]\r\nЦех\r\n10.0.0.1\r\nШкаф\r\nadmin\r\n\r\n\r\n\r\n\r\n\r\n");
    OpenFrame();
    crontab.RunFirst("echo 'crontab: cannot open spool' >&2\nexit 1\n");
    wxTEST_DIALOG(frame->OnSetAutoStart(command), wxExpectModal<TaskDialog>(wxID_OK, 6, 0, 0, 1));
    EXPECT_EQ(LogText(), "4\nЕжедневная задача не зарегистрирована: не удалось прочитать таблицу заданий пользователя "
                         "(команда crontab)\n");
}

// A task every 0 days would never run: the dialog offers 1 to 100, as the window accepts.
TEST_F(SettingsCommandTest, AutoStartDialogOffersNoZeroDayInterval) {
    OpenFrame();
    TaskDialog dialog(frame, "");
    dialog.daysSpin->SetValue(0);
    EXPECT_EQ(dialog.daysSpin->GetValue(), 1);
}

TEST_F(SettingsCommandTest, AutoStartWithATaskButNoKnownTimeSaysOnlyThatItIsRegistered) {
    CreateScheduledTask("05:00:00", 1);
    OpenFrame();
    wxTEST_DIALOG(frame->OnSetAutoStart(command),
                  wxExpectModal<TaskDialog>(wxID_CANCEL, 0, 0, 0, 1, "Задача уже зарегистрирована!"));
    EXPECT_TRUE(IsScheduledTaskRegistered());
}

// Every line and button of the dialog, the status line and "Удалить задачу" of a registered task
// too, keeps clear of the dialog's edges, and the buttons of each other.
TEST_F(SettingsCommandTest, AutoStartDialogKeepsItsPartsOffTheEdgesAndApart) {
    CreateScheduledTask("05:00:00", 1);
    OpenFrame();
    TaskDialog dialog(frame, "05:00:00");
    ASSERT_TRUE(dialog.FindWindow(wxID_NO));
    const wxRect inside = wxRect(dialog.GetClientSize()).Deflate(1);
    std::vector<wxRect> buttons;
    for (const wxWindow* part : dialog.GetChildren()) {
        SCOPED_TRACE(part->GetLabel().utf8_string());
        EXPECT_TRUE(inside.Contains(part->GetRect())) << "client " << dialog.GetClientSize().x << "x"
                                                      << dialog.GetClientSize().y;
        if (dynamic_cast<const wxButton*>(part)) buttons.push_back(part->GetRect());
    }
    ASSERT_EQ(buttons.size(), 3u);
    for (std::size_t i = 1; i < buttons.size(); ++i) EXPECT_GT(buttons[i].GetLeft(), buttons[i - 1].GetRight() + 1);
}

TEST_F(SettingsCommandTest, AutoStartCancelledChangesNothing) {
    OpenFrame();
    wxTEST_DIALOG(frame->OnSetAutoStart(command), wxExpectModal<TaskDialog>(wxID_CANCEL, 5, 0, 0, 7));
    EXPECT_EQ(frame->taskDays, 0);
    EXPECT_FALSE(IsScheduledTaskRegistered());
    EXPECT_FALSE(std::filesystem::exists(dir / "data/config.ini"));
}

TEST_F(SettingsCommandTest, AutoStartWithoutBoardsAndNoMapChangesOnlyTheInterval) {
    OpenFrame();
    wxTEST_DIALOG(frame->OnSetAutoStart(command), wxExpectModal<TaskDialog>(wxID_OK, 5, 0, 0, 3),
                  ExpectMessage("Выберите файл с конфигурацией!", "Конфигурация"),
                  wxExpectModal<wxFileDialog>(wxEmptyString, wxID_CANCEL));
    EXPECT_EQ(frame->taskDays, 3);
    EXPECT_FALSE(IsScheduledTaskRegistered());
    EXPECT_FALSE(std::filesystem::exists(dir / "data/config.ini"));
}

TEST_F(SettingsCommandTest, SettingsWriteFailureIsReportedNotFatal) {
    WriteNodeFile("[GroupNode]\r\nЦех\r\n10.0.0.1\r\nШкаф\r\nadmin\r\n\r\n\r\n\r\n\r\n\r\n");
    OpenFrame();
    // A folder in place of the settings file makes the write fail (also for root).
    std::filesystem::create_directories(dir / "data/config.ini");
    wxTEST_DIALOG(frame->OnSetAutoStart(command), wxExpectModal<TaskDialog>(wxID_OK, 4, 0, 0, 1),
                  wxExpectModal<wxMessageDialog>(wxID_OK).Describe("file error"));
    EXPECT_TRUE(frame->IsShown());
}

}  // namespace
