// A check, a synchronisation and CSV exports from the main window, against simulated boards,
// under the locale the test is started with. The files written and the requests the boards
// received go to HOROLAN_LOCALE_FILES, where compare_locale_files.cmake compares them with
// those of the same test under a Russian locale.

#include "app/main_frame.h"
#include "history/history_frame.h"
#include "store/cp1251.h"
#include "store/node_file.h"
#include "gui/frame_testing.h"
#include "support/boardsim.h"

#include <gtest/gtest.h>
#include <wx/app.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR LF and Windows-1251 bytes as they are, and the temporary stream closes at
// the end of the statement, so the file is complete on return.
void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Takes two digits at a time, so "0d0a" gives the bytes 13 and 10. An unpaired last digit is
// dropped, and a pair that does not start like a hex number makes std::stoi throw.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

class LocaleFilesTest : public MainFrameFixture {};

TEST_F(LocaleFilesTest, RunsAndExportsWriteTheirFiles) {
    const char* outputDir = std::getenv("HOROLAN_LOCALE_FILES");
    ASSERT_NE(outputDir, nullptr);
    const fs::path output(outputDir);
    // Numbered exports of an earlier run would otherwise stay beside the new ones and enter the
    // comparison.
    fs::remove_all(output);
    fs::create_directories(output);

    SimBoard drifting = SimBoardOf("drifting", "none", 3600.5, 1000);
    drifting.drift = 0.0001;
    BoardSim sim({drifting, SimBoardOf("behind", "none", -86400 - 7200), SimBoardOf("rtc", "rtc_fails", 600, 1000),
                  SimBoardOf("off", "offline"), SimBoardOf("other", "no_systime")});
    // Only the name in the node file changes; the simulator still knows this board as "behind",
    // the name its requests are fetched by below.
    NodeParams named = sim.Node("behind");
    named.name = Cp1251("Шкаф № 2 «Север»");
    NodeList list;
    list.groups = {{Cp1251("Цех 1"), {sim.Node("drifting"), named, sim.Node("rtc")}},
                   {Cp1251("Склад"), {sim.Node("off"), sim.Node("other")}}};
    // The list has to be on disk before the window opens.
    WriteNodeFile(NodeFilePath(), list);
    OpenFrame();

    frame->OnCheck(command);
    frame->OnSync(command);

    wxCommandEvent menu(wxEVT_MENU, kMenuHistory);
    frame->ProcessWindowEvent(menu);
    ASSERT_NE(frame->historyFrame.get(), nullptr);
    HistoryFrame& history = *frame->historyFrame;
    ASSERT_GE(history.runList->Rows(), 2);
    // The export takes only a path, so each run has to be shown first to be the one written.
    for (long run = 0; run < history.runList->Rows(); ++run) {
        history.ShowRun(run);
        ASSERT_TRUE(history.ExportRunCsv(wxString::FromUTF8((output / ("run-" + std::to_string(run) + ".csv")).string())));
    }
    history.ShowBoards();
    // One row for each of the five boards, whichever group they are in.
    ASSERT_EQ(history.boardList->Rows(), 5);
    for (long board = 0; board < history.boardList->Rows(); ++board) {
        history.ShowBoard(board);
        ASSERT_TRUE(history.ExportBoardCsv(wxString::FromUTF8((output / ("board-" + std::to_string(board) + ".csv")).string())));
    }

    // A protected password takes a fresh random nonce at every save: its line is marked only.
    std::string nodeFile = ReadWholeFile(NodeFilePath());
    // The marker's five characters stay and the rest goes up to the carriage return:
    // "$hp1$abc\r\n" becomes "$hp1$\r\n". The next search starts after the kept marker, or it
    // would find the same one forever.
    for (std::size_t line = nodeFile.find("$hp1$"); line != std::string::npos; line = nodeFile.find("$hp1$", line + 5))
        nodeFile.erase(line + 5, nodeFile.find('\r', line) - line - 5);
    WriteFile(output / "data.ini", nodeFile);
    WriteFile(output / "log.txt", LogText());
    // A board that received nothing still gets its file, an empty one.
    for (const char* name : {"drifting", "behind", "rtc", "off", "other"}) {
        std::string requests;
        for (const nlohmann::json& request : sim.Requests(name))
            requests += request["method"].get<std::string>() + " " + request["path"].get<std::string>() + " " +
                        request["content_type"].get<std::string>() + "\n" + FromHex(request["body_hex"]) + "\n";
        WriteFile(output / (std::string("requests-") + name + ".txt"), requests);
    }
}

}  // namespace
