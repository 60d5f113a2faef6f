// The real horolan.exe from the unpacked zip, run from a folder with Cyrillic letters in its
// name: the daily task's run against the simulator, and the window of an interactive start.
#include "store/node_file.h"
#include "store/windows_text.h"
#include "support/boardsim.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using windows_text::Utf8ToWide;

namespace {

class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        // A copy of the zip's folder: the program keeps its files beside itself.
        fs::copy(fs::u8path(HOROLAN_UNPACKED_ZIP), fs::u8path(folder), fs::copy_options::recursive);
    }

    // Starts horolan.exe with `arguments`; the caller closes the handle.
    HANDLE Start(const std::string& arguments) const {
        std::wstring commandLine = L"\"" + Utf8ToWide(folder + "\\horolan.exe") + L"\"";
        if (!arguments.empty()) commandLine += L" " + Utf8ToWide(arguments);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            Utf8ToWide(folder).c_str(), &startup, &process)) {
            ADD_FAILURE() << "CreateProcess: " << windows_text::SystemMessage(GetLastError());
            return nullptr;
        }
        CloseHandle(process.hThread);
        return process.hProcess;
    }

    // The exit status, or -1 when the program has not ended within two minutes.
    static long Wait(HANDLE process) {
        if (WaitForSingleObject(process, 120000) != WAIT_OBJECT_0) {
            TerminateProcess(process, 99);
            return -1;
        }
        DWORD status = 0;
        GetExitCodeProcess(process, &status);
        return static_cast<long>(status);
    }

    TempDir dir;
    const std::string folder = dir.path() + "\\Хоролан на объекте";
};

SimBoard Board(const std::string& name, double offset) {
    SimBoard board;
    board.name = name;
    board.offset = offset;
    return board;
}

TEST_F(ProgramTest, DailyTaskSynchronisesEveryBoardAndLeavesTheNodeFile) {
    BoardSim sim({Board("a", 500), Board("b", -500), Board("c", 7200)});
    NodeParams a = sim.Node("a");
    a.name = "\xD8\xEA\xE0\xF4";  // "Шкаф" in Windows-1251
    NodeList list;
    list.groups = {{"\xD6\xE5\xF5", {a, sim.Node("b")}}, {"G2", {sim.Node("c")}}};  // "Цех"
    const std::string nodeFile = folder + "\\data\\data.ini";
    fs::create_directory(fs::u8path(folder + "\\data"));
    WriteNodeFile(nodeFile, list);  // passwords protected through the system
    const std::string before = ReadWholeFile(nodeFile);
    ASSERT_NE(before.find("$hp1$"), std::string::npos);

    const HANDLE process = Start("start_task");
    ASSERT_NE(process, nullptr);
    const long status = Wait(process);
    CloseHandle(process);

    EXPECT_EQ(status, 0);
    const double now = static_cast<double>(std::time(nullptr));
    for (const char* name : {"a", "b", "c"}) {
        const nlohmann::json board = sim.BoardState(name);
        EXPECT_NEAR(board["clock"].get<double>(), now, 5) << name;
        EXPECT_NEAR(board["rtc"].get<double>(), now, 5) << name;
    }
    EXPECT_EQ(ReadWholeFile(nodeFile), before);
}

// The version and the usage go to the standard output the starter gave (here a pipe); no board
// is contacted.
TEST_F(ProgramTest, VersionAndHelpPrintTheirTextAndContactNoBoard) {
    BoardSim sim({Board("a", 500)});
    NodeList list;
    list.groups = {{"G", {sim.Node("a")}}};
    fs::create_directory(fs::u8path(folder + "\\data"));
    WriteNodeFile(folder + "\\data\\data.ini", list);
    for (const char* arguments : {"--version", "-h"}) {
        SCOPED_TRACE(arguments);
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        std::wstring commandLine = L"\"" + Utf8ToWide(folder + "\\horolan.exe") + L"\" " + Utf8ToWide(arguments);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   Utf8ToWide(folder).c_str(), &startup, &process));
        CloseHandle(writeEnd);
        CloseHandle(process.hThread);
        std::string output;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
        CloseHandle(readEnd);
        EXPECT_EQ(Wait(process.hProcess), 0);
        CloseHandle(process.hProcess);
        const std::string start = std::string(arguments) == "-h" ? "Использование: horolan\n" : "Horolan ";
        EXPECT_EQ(output.rfind(start, 0), 0u) << output;
    }
    EXPECT_EQ(sim.Requests("a").size(), 0u);
}

TEST_F(ProgramTest, StartedWithoutArgumentsOpensItsWindow) {
    const HANDLE process = Start("");
    ASSERT_NE(process, nullptr);
    // The window exists before it is shown: wait until it is on the screen.
    HWND window = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(window && IsWindowVisible(window)) && std::chrono::steady_clock::now() < deadline &&
           WaitForSingleObject(process, 100) == WAIT_TIMEOUT)
        window = FindWindowW(nullptr, L"Horolan");
    ASSERT_NE(window, nullptr) << "no window titled Horolan";
    EXPECT_TRUE(IsWindowVisible(window));

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(Wait(process), 0);
    CloseHandle(process);
}

// The first child window of `parent` whose text, without its mnemonic mark, is `text`.
HWND ChildWithText(HWND parent, const std::wstring& text) {
    struct Search {
        std::wstring text;
        HWND found = nullptr;
    } search{text};
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM data) -> BOOL {
            auto* wanted = reinterpret_cast<Search*>(data);
            wchar_t buffer[256] = {};
            GetWindowTextW(child, buffer, 256);
            std::wstring shown = buffer;
            const std::size_t mark = shown.find(L'&');
            if (mark != std::wstring::npos) shown.erase(mark, 1);
            if (shown != wanted->text) return TRUE;
            wanted->found = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A visible top-level window with `title`, waited for up to a minute while `process` runs.
HWND WaitForWindow(HANDLE process, const wchar_t* title) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    HWND window = nullptr;
    while (!(window && IsWindowVisible(window)) && std::chrono::steady_clock::now() < deadline &&
           WaitForSingleObject(process, 100) == WAIT_TIMEOUT)
        window = FindWindowW(nullptr, title);
    return window && IsWindowVisible(window) ? window : nullptr;
}

// The toolkit's own words travel with the program: its progress dialog says «Отмена» whatever
// the language of Windows (scripts/test-windows runs this under an English and a Russian one).
TEST_F(ProgramTest, ProgressDialogButtonIsRussian) {
    std::vector<SimBoard> boards;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        boards.push_back(Board(name, 0));
        boards.back().mode = "slow";  // answers after the program has given up: about a second each
    }
    BoardSim sim(boards);
    NodeList list;
    list.groups = {{"G", {sim.Node("a"), sim.Node("b"), sim.Node("c"), sim.Node("d"), sim.Node("e")}}};
    fs::create_directory(fs::u8path(folder + "\\data"));
    WriteNodeFile(folder + "\\data\\data.ini", list);
    std::ofstream(fs::u8path(folder + "\\data\\config.ini"), std::ios::binary) << "Parallel=1\r\n";

    const HANDLE process = Start("");
    ASSERT_NE(process, nullptr);
    const HWND window = WaitForWindow(process, L"Horolan");
    ASSERT_NE(window, nullptr) << "no window titled Horolan";
    const HWND check = ChildWithText(window, L"Проверить");
    ASSERT_NE(check, nullptr);
    PostMessageW(check, BM_CLICK, 0, 0);

    const HWND progress = WaitForWindow(process, L"Подождите");
    ASSERT_NE(progress, nullptr) << "no progress dialog";
    const HWND cancel = ChildWithText(progress, L"Отмена");
    EXPECT_NE(cancel, nullptr) << "no button «Отмена» in the progress dialog";
    if (cancel) PostMessageW(cancel, BM_CLICK, 0, 0);

    // The run ends after the board in conversation; then the window closes as usual.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (IsWindow(progress) && std::chrono::steady_clock::now() < deadline) Sleep(100);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(Wait(process), 0);
    CloseHandle(process);
}

}  // namespace
