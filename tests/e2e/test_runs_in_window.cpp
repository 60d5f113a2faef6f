// The check and synchronisation runs as the user starts them from the main window, against
// simulated boards: log lines, tree columns, node file and the boards' clocks.

#include "app/main_frame.h"
#include "nodetree/tree_group_list.h"
#include "store/cp1251.h"
#include "store/node_file.h"
#include "store/program_directory.h"
#include "gui/frame_testing.h"
#include "gui/message_testing.h"
#include "support/boardsim.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <ctime>
#include <regex>

namespace {

const char* kTimeText = R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)";

SimBoard Board(const std::string& name, const std::string& mode = "none", double offset = 0,
               std::optional<long long> rtc = std::nullopt) {
    SimBoard board;
    board.name = name;
    board.mode = mode;
    board.offset = offset;
    board.rtc = rtc;
    return board;
}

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

TEST_F(RunsInWindowTest, CheckRunLogsEveryBoardAndStoresResultsOfTheBoardsThatAnswered) {
    BoardSim sim({
        Board("a", "none", -5), Board("b", "offline"), Board("c"), Board("d", "no_systime"),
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
                     "Шкаф В " + c.ip + "\nАвторизация прошла успешно\nНе удалось получить время\n"
                     "Шкаф Г " + d.ip + "\nАвторизация прошла успешно\nНеверный тип платы\n");

    const std::vector<std::string> rowA = Row(0, 0);
    EXPECT_EQ(rowA[0], "Шкаф А");
    EXPECT_EQ(rowA[1], a.ip);
    EXPECT_TRUE(std::regex_match(rowA[2], std::regex(kTimeText))) << rowA[2];
    EXPECT_TRUE(std::regex_match(rowA[3], std::regex(kTimeText))) << rowA[3];
    EXPECT_TRUE(std::regex_match(rowA[4], std::regex("00:00:0[56]"))) << rowA[4];
    EXPECT_EQ(Row(0, 1), (std::vector<std::string>{"Шкаф Б", b.ip, "01/02/24 10:00:07", "01/02/24 10:00:00", "00:00:07"}));
    EXPECT_EQ(Row(1, 0), (std::vector<std::string>{"Шкаф В", c.ip, "", "", ""}));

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
        Board("ahead", "none", 3600, 1000), Board("behind", "none", -86400, 1000),
        Board("rtc", "rtc_fails", 600, 1000), Board("off", "offline"),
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

TEST_F(RunsInWindowTest, NothingTickedWarnsAfterTheRunAndKeepsTheFile) {
    NodeList list;
    list.groups = {{"G", {{"127.0.0.1:1", "x", "admin", "", "", "", ""}}}};
    Open(list);
    frame->tree->CheckItemRecursively(frame->tree->GetRootItem(), wxCHK_UNCHECKED);
    const std::string before = ReadWholeFile(NodeFilePath());
    wxTEST_DIALOG(frame->OnCheck(command), ExpectMessage("Не было выбрано узлов!", "Внимание!"));
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ(ReadWholeFile(NodeFilePath()), before);
}

}  // namespace
