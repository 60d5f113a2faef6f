// The check and synchronisation runs as the user starts them from the main window, against
// simulated boards: log lines, tree columns, node file and the boards' clocks.

#include "app/app.h"
#include "app/main_frame.h"
#include "history/history_frame.h"
#include "history/history_store.h"
#include "nodetree/tree_group_list.h"
#include "store/cp1251.h"
#include "store/node_file.h"
#include "store/program_directory.h"
#include "gui/frame_testing.h"
#include "gui/message_testing.h"
#include "support/boardsim.h"
#include "support/temp_dir.h"

#include <atk/atk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <utility>
#include <filesystem>
#include <regex>
#include <sys/wait.h>

namespace {

const char* kTimeText = R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)";

class RunsInWindowTest : public MainFrameFixture {
protected:
    void Open(const NodeList& list) {
        WriteNodeFile(NodeFilePath(), list);
        OpenFrame();
    }
    // Texts of the rows of group `group`, board `board`, all five columns, as UTF-8.
    std::vector<std::string> Row(unsigned group, unsigned board) const {
        wxTreeListItem item = frame->tree->GetFirstChild(frame->tree->GetRootItem());
        for (unsigned i = 0; i < group; ++i) item = frame->tree->GetNextSibling(item);
        item = frame->tree->GetFirstChild(item);
        for (unsigned i = 0; i < board; ++i) item = frame->tree->GetNextSibling(item);
        std::vector<std::string> texts;
        for (unsigned column = 0; column < 5; ++column) texts.push_back(frame->tree->GetItemText(item, column).utf8_string());
        return texts;
    }
};

// The log pane's text as accessibility tools read it through ATK, the toolkit's side of AT-SPI:
// the name of each row's cell, one line per row.
std::string AccessibleLines(LogPane& pane) {
    AtkObject* view = gtk_widget_get_accessible(pane.GtkGetTreeView());
    if (!ATK_IS_TABLE(view)) return "no table";
    std::string text;
    const int rows = atk_table_get_n_rows(ATK_TABLE(view));
    for (int row = 0; row < rows; ++row) {
        AtkObject* cell = atk_table_ref_at(ATK_TABLE(view), row, 0);
        const char* name = cell ? atk_object_get_name(cell) : nullptr;
        text += std::string(name ? name : "(none)") + "\n";
        if (cell) g_object_unref(cell);
    }
    return text;
}

TEST_F(RunsInWindowTest, CheckRunLogsEveryBoardAndStoresResultsOfTheBoardsThatAnswered) {
    BoardSim sim({
        SimBoardOf("a", "none", -5), SimBoardOf("b", "offline"), SimBoardOf("c"), SimBoardOf("d", "no_systime"),
    });
    NodeParams a = sim.Node("a"); a.name = Cp1251("Шкаф А");
    NodeParams b = sim.Node("b"); b.name = Cp1251("Шкаф Б");
    b.boardTime = "01/02/24 10:00:00"; b.checkTime = "01/02/24 10:00:07"; b.difference = "00:00:07";
    NodeParams c = sim.Node("c"); c.name = Cp1251("Шкаф В"); c.password = "wrong";
    NodeParams d = sim.Node("d"); d.name = Cp1251("Шкаф Г");
    NodeList list;
    list.groups = {{Cp1251("Цех 1"), {a, b}}, {Cp1251("Цех 2"), {c, d}}};
    Open(list);

    frame->OnCheck(command);

    EXPECT_EQ(LogText(), "Группа Цех 1\n"
                     "Шкаф А " + a.ip + "\nАвторизация прошла успешно\n\n"
                     "Шкаф Б " + b.ip + "\nБлок недоступен\n\n"
                     "Группа Цех 2\n"
                     "Шкаф В " + c.ip + "\nАвторизация прошла успешно\nНе удалось получить время\nБлок отклонил логин или пароль\n"
                     "Шкаф Г " + d.ip + "\nАвторизация прошла успешно\nНеверный тип платы\n");

    const std::vector<std::string> rowA = Row(0, 0);
    EXPECT_EQ(rowA[0], "Шкаф А");
    EXPECT_EQ(rowA[1], a.ip);
    EXPECT_TRUE(std::regex_match(rowA[2], std::regex(kTimeText))) << rowA[2];
    EXPECT_TRUE(std::regex_match(rowA[3], std::regex(kTimeText))) << rowA[3];
    EXPECT_TRUE(std::regex_match(rowA[4], std::regex("00:00:0[56]"))) << rowA[4];
    EXPECT_EQ(Row(0, 1), (std::vector<std::string>{"Шкаф Б", b.ip, "01/02/24 10:00:07", "01/02/24 10:00:00", "00:00:07"}));
    EXPECT_EQ(Row(1, 0), (std::vector<std::string>{"Шкаф В", c.ip, "", "", ""}));

    // The run is in the history, with the pane's log and each board's outcome.
    HistoryStore history(HistoryFilePath(), HistoryStore::Mode::ReadOnly);
    const std::vector<RunSummary> runs = history.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].kind, RunKind::Check);
    EXPECT_EQ(WithoutClockNote(Cp1251ToUtf8(history.RunLog(runs[0].id))), LogText());
    std::vector<BoardOutcome> outcomes;
    for (const BoardRunRecord& board : history.RunBoards(runs[0].id)) outcomes.push_back(board.check->outcome);
    EXPECT_EQ(outcomes, (std::vector<BoardOutcome>{BoardOutcome::Checked, BoardOutcome::Unreachable,
                                                   BoardOutcome::ReadingFailed, BoardOutcome::WrongBoardType}));

    // A screen reader reads the same lines, row by row, through the pane's accessible table.
    wxYield();
    EXPECT_EQ(WithoutClockNote(AccessibleLines(*frame->logText)), LogText());

    const NodeList saved = ReadNodeFile(NodeFilePath());
    EXPECT_EQ(saved, frame->tree->nodes());
    ASSERT_EQ(saved.groups.size(), 2u);
    EXPECT_EQ(saved.groups[0].nodes[0].difference, Cp1251(rowA[4]));
    EXPECT_EQ(saved.groups[0].nodes[1], b);
    EXPECT_EQ(saved.groups[1].nodes[0], c);
}

TEST_F(RunsInWindowTest, SynchronisationSetsClocksAndRtcReportsTheCountAndChecksAgain) {
    const long long started = std::time(nullptr);
    BoardSim sim({
        SimBoardOf("ahead", "none", 3600, 1000), SimBoardOf("behind", "none", -86400, 1000),
        SimBoardOf("rtc", "rtc_fails", 600, 1000), SimBoardOf("off", "offline"),
    });
    NodeList list;
    list.groups = {{"G", {sim.Node("ahead"), sim.Node("behind"), sim.Node("rtc"), sim.Node("off")}}};
    Open(list);

    frame->OnSync(command);

    const long long now = std::time(nullptr);
    for (const char* name : {"ahead", "behind", "rtc"}) {
        const auto state = sim.BoardState(name);
        EXPECT_NEAR(state["clock"].get<double>(), now, 2) << name;
    }
    EXPECT_NEAR(sim.BoardState("ahead")["rtc"].get<double>(), now, 2);
    EXPECT_NEAR(sim.BoardState("behind")["rtc"].get<double>(), now, 2);
    // The failed copy left the RTC running on from its own value, however long the run took.
    const double rtc = sim.BoardState("rtc")["rtc"].get<double>();
    EXPECT_GE(rtc, 1000);
    EXPECT_LE(rtc, 1000 + (std::time(nullptr) - started) + 1);

    const std::string log = LogText();
    EXPECT_NE(log.find("Запись в RTC прошла успешно!\n"), std::string::npos);
    EXPECT_NE(log.find("Время не было записано в RTC!\n"), std::string::npos);
    // No notification service runs under the test display: the result goes to the log.
    const size_t summary = log.find("Успешно синхронизированно 3 из 4 узлов\n");
    ASSERT_NE(summary, std::string::npos) << log;
    // After the summary, the check run over the same boards.
    EXPECT_NE(log.find("Группа G\nahead", summary), std::string::npos);
    const std::vector<std::string> ahead = Row(0, 0);
    EXPECT_TRUE(std::regex_match(ahead[4], std::regex("00:00:0[01]|-00:00:01"))) << ahead[4];
    EXPECT_EQ(ReadNodeFile(NodeFilePath()), frame->tree->nodes());
}

// The site's servers silent: the window asks before it sets the boards to the computer's clock,
// Cancel by default, and Cancel sets none; a check still runs, against the computer's clock.
TEST_F(RunsInWindowTest, WithoutAReferenceTheWindowAsksAndCancelSetsNoBoard) {
    SimNtpServer silent;
    silent.name = "ntp";
    silent.mode = "silent";
    BoardSim sim({SimBoardOf("a", "none", 3600)}, {silent});
    NodeList list;
    list.groups = {{"G", {sim.Node("a")}}};
    std::filesystem::create_directories(dir / "data");
    WriteWholeFile(dir / "data/config.ini", "NtpServers=" + sim.NtpAddress("ntp") + "\r\n");
    Open(list);

    wxTEST_DIALOG(frame->OnSync(command),
                  ExpectMessage("Эталон времени не установлен: ни один из 1 серверов времени не дал пригодного ответа."
                                "\n\nУстановить узлам время по часам компьютера, которые никто не проверил?",
                                "Синхронизация узлов", wxID_CANCEL, wxCANCEL_DEFAULT));

    EXPECT_TRUE(sim.Requests("a").empty());
    EXPECT_NE(LogText().find("Узлы не устанавливаются: ни один из 1 серверов времени не дал пригодного ответа\n"),
              std::string::npos)
        << LogText();

    frame->OnCheck(command);
    EXPECT_NE(LogText().find("Сравнение с часами компьютера\nГруппа G\n"), std::string::npos) << LogText();
    EXPECT_TRUE(std::regex_match(Row(0, 0)[4], std::regex("-01:00:0[01]|-00:59:59"))) << Row(0, 0)[4];
}

// Each board's mark after the last run that reached it, by name: its kind and reason.
std::map<std::string, std::pair<TroubleKind, std::string>> Marks(const treeGroupList& tree) {
    std::map<std::string, std::pair<TroubleKind, std::string>> marks;
    for (wxTreeListItem group = tree.GetFirstChild(tree.GetRootItem()); group.IsOk(); group = tree.GetNextSibling(group)) {
        for (wxTreeListItem row = tree.GetFirstChild(group); row.IsOk(); row = tree.GetNextSibling(row)) {
            const BoardTrouble trouble = tree.TroubleOf(row);
            marks[tree.GetItemText(row).utf8_string()] = {trouble.kind, trouble.reason};
        }
    }
    return marks;
}

std::vector<std::string> TickedNames(const treeGroupList& tree) {
    std::vector<std::string> names;
    for (const GroupParams& group : tree.CollectChecked().groups)
        for (const NodeParams& board : group.nodes) names.push_back(Cp1251ToUtf8(board.name));
    return names;
}

TEST_F(RunsInWindowTest, TickingTheBoardsInTroubleTakesEachKindOfOutcomeAndTheNextRunGoesOverThem) {
    BoardSim sim({
        SimBoardOf("ok"), SimBoardOf("ahead", "none", 3600), SimBoardOf("off", "offline"), SimBoardOf("refused"),
        SimBoardOf("notype", "no_systime"), SimBoardOf("badtime", "bad_systime"), SimBoardOf("rtc", "rtc_fails"),
        SimBoardOf("error", "http_error"),
    });
    NodeParams refused = sim.Node("refused");
    refused.password = "wrong";
    NodeList list;
    list.groups = {{Cp1251("Цех 1"), {sim.Node("ok"), sim.Node("ahead"), sim.Node("off"), refused}},
                   {Cp1251("Цех 2"), {sim.Node("notype"), sim.Node("badtime"), sim.Node("rtc"), sim.Node("error")}}};
    Open(list);

    // Before any run nothing is in trouble: ticking them unticks every row.
    wxCommandEvent tick(wxEVT_MENU, kMenuTickTroubled);
    frame->ProcessWindowEvent(tick);
    EXPECT_EQ(LogText(), "Отмечено проблемных узлов: 0\n");
    EXPECT_TRUE(frame->tree->CollectChecked().groups.empty());

    frame->tree->CheckItemRecursively(frame->tree->GetRootItem(), wxCHK_CHECKED);
    frame->OnCheck(command);
    // A board whose clock reads the computer's second is not in trouble; the simulated board
    // playing it may still be read a second off at a boundary, and then it is.
    const bool okExact = Row(0, 0)[4] == "00:00:00";
    using Mark = std::pair<TroubleKind, std::string>;
    std::map<std::string, Mark> expected = {
        {"ok", okExact ? Mark{TroubleKind::None, ""} : Mark{TroubleKind::Off, "Разница " + Row(0, 0)[4]}},
        {"ahead", {TroubleKind::Off, "Разница " + Row(0, 1)[4]}},
        {"off", {TroubleKind::Failed, "Блок недоступен"}},
        {"refused", {TroubleKind::Failed, "Не удалось получить время (HTTP 401)"}},
        {"notype", {TroubleKind::Failed, "Неверный тип платы"}},
        {"badtime", {TroubleKind::Failed, "Неверное значение времени"}},
        {"rtc", {TroubleKind::None, ""}},
        {"error", {TroubleKind::Failed, "Не удалось получить время (HTTP 500)"}},
    };
    EXPECT_TRUE(std::regex_match(Row(0, 1)[4], std::regex("-0(0:59:5[89]|1:00:0[01])"))) << Row(0, 1)[4];
    const std::string rtcDifference = Row(1, 2)[4];
    if (rtcDifference != "00:00:00") expected["rtc"] = {TroubleKind::Off, "Разница " + rtcDifference};
    EXPECT_EQ(Marks(*frame->tree), expected);

    const std::string afterCheck = LogText();
    frame->ProcessWindowEvent(tick);
    std::vector<std::string> troubled = {"ahead", "off", "refused", "notype", "badtime", "error"};
    if (!okExact) troubled.insert(troubled.begin(), "ok");
    if (rtcDifference != "00:00:00") troubled.insert(troubled.end() - 1, "rtc");
    EXPECT_EQ(TickedNames(*frame->tree), troubled);
    EXPECT_EQ(LogText(), afterCheck + "Отмечено проблемных узлов: " + std::to_string(troubled.size()) + "\n");
    // Ticked boards of a partly ticked group leave it in the third state.
    const wxTreeListItem firstGroup = frame->tree->GetFirstChild(frame->tree->GetRootItem());
    if (okExact) {
        EXPECT_EQ(frame->tree->GetCheckedState(firstGroup), wxCHK_UNDETERMINED);
    }

    // The synchronisation goes over just those boards, and their marks follow it: "ahead" is set,
    // "rtc" (ticked now by hand) fails to copy into its RTC, "ok" keeps its mark from the check.
    const wxTreeListItem rtcRow = frame->tree->BoardRow(BoardPlace{1, 2});
    frame->tree->CheckItem(rtcRow, wxCHK_CHECKED);
    const Mark okMark = expected["ok"];
    frame->OnSync(command);
    const std::string syncLog = LogText().substr(afterCheck.size());
    EXPECT_EQ(syncLog.find("\nok ") == std::string::npos, okExact) << syncLog;
    EXPECT_NE(syncLog.find("\nahead "), std::string::npos) << syncLog;
    const auto marks = Marks(*frame->tree);
    if (okExact) {
        EXPECT_EQ(marks.at("ok"), okMark);
    }
    EXPECT_EQ(marks.at("rtc"), (Mark{TroubleKind::Failed, "Время отправлено, RTC не записан"}));
    EXPECT_EQ(marks.at("off"), (Mark{TroubleKind::Failed, "Блок недоступен"}));
    EXPECT_EQ(marks.at("notype"), (Mark{TroubleKind::Failed, "Неверный тип платы"}));
    EXPECT_EQ(marks.at("ahead").first, Row(0, 1)[4] == "00:00:00" ? TroubleKind::None : TroubleKind::Off);

    // Ticked again, the boards still in trouble; the node file holds no trace of marks or ticks.
    frame->ProcessWindowEvent(tick);
    const std::vector<std::string> stillTicked = TickedNames(*frame->tree);
    EXPECT_NE(std::find(stillTicked.begin(), stillTicked.end(), "rtc"), stillTicked.end());
    EXPECT_NE(std::find(stillTicked.begin(), stillTicked.end(), "off"), stillTicked.end());
    EXPECT_EQ(ReadNodeFile(NodeFilePath()), frame->tree->nodes());
}

TEST_F(RunsInWindowTest, NothingTickedWarnsAfterTheRunAndKeepsTheFile) {
    NodeList list;
    list.groups = {{"G", {{"127.0.0.1:1", "x", "admin", "", "", "", ""}}}};
    Open(list);
    frame->tree->CheckItemRecursively(frame->tree->GetRootItem(), wxCHK_UNCHECKED);
    const std::string before = ReadWholeFile(NodeFilePath());
    wxTEST_DIALOG(frame->OnCheck(command), ExpectMessage("Не было выбрано узлов!", "Внимание!"));
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ(ReadWholeFile(NodeFilePath()), before);
    wxTEST_DIALOG(frame->OnSync(command), ExpectMessage("Не было выбрано узлов!", "Внимание!"));
    const std::string afterSync = LogText();
    wxTEST_DIALOG(frame->OnPreciseCheck(command), ExpectMessage("Не было выбрано узлов!", "Внимание!"));
    EXPECT_EQ(LogText(), afterSync) << "the precise check, as the check, writes nothing";
    // No run started: the history holds none.
    EXPECT_FALSE(std::filesystem::exists(HistoryFilePath()));
}

// The daily task started as the program, without a display; returns its exit status.
int RunDailyTask(const TempDir& dir) {
    const std::string program = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" +
                                (dir / "config") + "' timeout 120 ./horolan start_task >/dev/null 2>&1";
    const int status = std::system(program.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Last night's daily task could not read the node file (a folder in its place) and reached no
// board; once the file reads again, each start with a window says so in its first log line,
// until a later daily task runs.
TEST_F(RunsInWindowTest, UnattendedRunThatFailedBeforeItsBoardsIsReportedAtTheNextStart) {
    BoardSim sim({SimBoardOf("a", "none", 500)});
    NodeList list;
    list.groups = {{"G", {sim.Node("a")}}};
    std::filesystem::copy_file(HOROLAN_EXECUTABLE, dir / "horolan");
    std::filesystem::create_directories(NodeFilePath());
    ASSERT_EQ(RunDailyTask(dir), 1);
    std::filesystem::remove(NodeFilePath());
    WriteNodeFile(NodeFilePath(), list);

    const std::regex notice("Автоматический запуск \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d не выполнен\\. "
                            "Подробности: меню «Файл», «История запусков…»\n");
    for (int start = 0; start < 2; ++start) {
        frame = OpenMainFrame(true);
        EXPECT_TRUE(std::regex_match(LogText(), notice)) << LogText();
        frame->Destroy();
        frame = nullptr;
    }

    ASSERT_EQ(RunDailyTask(dir), 0);
    frame = OpenMainFrame(true);
    EXPECT_EQ(LogText(), "");
}

// Last night's daily task ran without a display and could not reach one board; the next start
// with a window says so in its first log line, and the history window shows the run.
TEST_F(RunsInWindowTest, UnattendedRunWithAFailedBoardIsReportedAtTheNextStartWithAWindow) {
    BoardSim sim({SimBoardOf("a", "none", 500), SimBoardOf("off", "offline")});
    NodeList list;
    list.groups = {{Cp1251("Цех"), {sim.Node("a"), sim.Node("off")}}};
    WriteNodeFile(NodeFilePath(), list);
    std::filesystem::copy_file(HOROLAN_EXECUTABLE, dir / "horolan");
    const std::string program = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" +
                                (dir / "config") + "' timeout 120 ./horolan start_task 2>/dev/null";
    std::string output;
    FILE* pipe = popen(program.c_str(), "r");
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(output.find("Успешно синхронизированно 1 из 2 узлов\n"), std::string::npos) << output;

    {
        HistoryStore history(HistoryFilePath(), HistoryStore::Mode::ReadOnly);
        const std::optional<RunSummary> run = history.LastRun(RunKind::Unattended);
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(run->exitStatus, 1);
        EXPECT_EQ(run->set, 1);
        EXPECT_EQ(run->tried, 2);
        // Standard output carries the log as UTF-8, the history as the log stream wrote it.
        EXPECT_EQ(Cp1251ToUtf8(history.RunLog(run->id)), output);
        const std::vector<BoardRunRecord> boards = history.RunBoards(run->id);
        ASSERT_EQ(boards.size(), 2u);
        EXPECT_EQ(boards[0].sync->outcome, BoardOutcome::RtcWritten);
        EXPECT_EQ(boards[1].sync->outcome, BoardOutcome::Unreachable);
        EXPECT_EQ(boards[1].group, Cp1251("Цех"));
    }

    frame = OpenMainFrame(true);
    const std::string log = LogText();
    EXPECT_TRUE(std::regex_match(log, std::regex("Автоматический запуск \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d: "
                                                 "синхронизировано 1 из 2 узлов\\. Подробности: меню «Файл», «История запусков…»\n")))
        << log;

    wxCommandEvent menu(wxEVT_MENU, kMenuHistory);
    frame->ProcessWindowEvent(menu);
    ASSERT_NE(frame->historyFrame.get(), nullptr);
    HistoryFrame& window = *frame->historyFrame;
    ASSERT_EQ(window.runList->Rows(), 1);
    EXPECT_EQ(window.runList->Row(0)[1].utf8_string(), "Автоматический запуск");
    EXPECT_EQ(window.runList->Row(0)[2].utf8_string(), "1 из 2");
    window.ShowRun(0);
    EXPECT_EQ(window.runBoards->Row(0)[1].utf8_string(), "off");
    EXPECT_EQ(window.runBoards->Row(0)[3].utf8_string(), "Блок недоступен");

    // The board the night missed is marked as the window opens, though no run of this window
    // reached it; the boards in trouble are just that one, and the next check goes over it alone.
    EXPECT_EQ(Marks(*frame->tree).at("off"), std::make_pair(TroubleKind::Failed, std::string("Блок недоступен")));
    EXPECT_EQ(Marks(*frame->tree).at("a").first, TroubleKind::None);
    wxCommandEvent tick(wxEVT_MENU, kMenuTickTroubled);
    frame->ProcessWindowEvent(tick);
    EXPECT_EQ(TickedNames(*frame->tree), std::vector<std::string>{"off"});
    EXPECT_EQ(LogText(), log + "Отмечено проблемных узлов: 1\n");

    // A check from the window adds its run to the open history window.
    frame->OnCheck(command);
    EXPECT_EQ(window.runList->Rows(), 2);
    EXPECT_EQ(window.runList->Row(0)[1].utf8_string(), "Проверка");
    const std::string checkLog = LogText().substr(log.size());
    EXPECT_NE(checkLog.find("\noff "), std::string::npos) << checkLog;
    EXPECT_EQ(checkLog.find("\na "), std::string::npos) << checkLog;
}

}  // namespace
