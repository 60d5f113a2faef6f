// The main window with a large board list, in process (needs a display; scripts/bench runs it
// under Xvfb):
//   horolan-bench-gui rebuild GROUPS BOARDS_PER_GROUP   the rows rebuilt after an added board
//   horolan-bench-gui memory                            peak resident memory after a check run
// The memory figure is the median of three fresh processes (`memory-once BOARDS`), since the
// peak of a process only ever grows.

#include "bench_util.h"

#include "app/app.h"
#include "app/main_frame.h"
#include "nodetree/tree_group_list.h"
#include "store/node_file.h"
#include "store/program_directory.h"
#include "support/temp_dir.h"

#include <curl/curl.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

constexpr int kRebuildRepeats = 5;
constexpr int kMemoryRuns = 3;

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// Lets the toolkit finish what the last call queued: layout, drawing, idle handlers.
void Settle() {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
}

MainFrame* ShowMainFrame() {
    auto* frame = new MainFrame();
    frame->SetSize(800, 600);
    frame->Centre(wxBOTH);
    frame->Show(true);
    Settle();
    return frame;
}

// A figure of /proc/self/status ("VmHWM", "RssFile"...), in bytes.
double StatusBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) * 1024;
    }
    throw std::runtime_error("no " + key + " in /proc/self/status");
}

std::string MegaBytes(double bytes) {
    return Format("%.1f MB", bytes / 1e6);
}

void Rebuild(int groups, int perGroup) {
    MainFrame* frame = ShowMainFrame();
    Require(CountBoards(frame->tree->nodes()) == static_cast<std::size_t>(groups * perGroup), "boards loaded");
    std::vector<double> calls, totals;
    for (int i = 1; i <= kRebuildRepeats; ++i) {
        NodeParams node;
        node.ip = "192.168.200." + std::to_string(i);
        node.name = Cp1251("Новый щит ") + std::to_string(i);
        node.login = "admin";
        node.password = "secret";
        frame->tree->AddNode(node);
        const auto start = BenchClock::now();
        frame->tree->RebuildFromList();
        calls.push_back(SecondsSince(start));
        Settle();
        totals.push_back(SecondsSince(start));
    }
    Require(CountBoards(frame->tree->nodes()) == static_cast<std::size_t>(groups * perGroup + kRebuildRepeats),
            "boards added");
    frame->Destroy();
    Settle();

    const double figure = Median(totals);
    const std::string size = SiteSize(groups, perGroup);
    PrintRow("RebuildFromList after an add, " + size, Ms(figure), figure, "<= 1 s", 1.0,
             "the call " + Ms(Median(calls)) + ", then the toolkit's pending work; main window shown, 800x600");
}

// One check run over `boards` boards that refuse at once (none: the window alone). Prints the
// peak, the peak before the run, the run's time and the file-backed and anonymous parts now.
void MemoryOnce(int boards) {
    MainFrame* frame = ShowMainFrame();
    Require(CountBoards(frame->tree->nodes()) == static_cast<std::size_t>(boards), "boards loaded");
    const double before = StatusBytes("VmHWM");
    const auto start = BenchClock::now();
    if (boards > 0) {
        wxCommandEvent press(wxEVT_BUTTON);
        frame->OnCheck(press);
        Settle();
        Require(frame->logText->GetNumberOfLines() >= 3 * boards, "log lines of the check run");
    }
    const double seconds = SecondsSince(start);
    std::cout << StatusBytes("VmHWM") << ' ' << before << ' ' << seconds << ' ' << StatusBytes("RssFile") << ' '
              << StatusBytes("RssAnon") << std::endl;
    frame->Destroy();
    Settle();
}

struct MemoryFigures {
    double peak = 0, before = 0, seconds = 0, files = 0, anonymous = 0;
};

MemoryFigures MemoryInChild(const char* self, int boards) {
    const std::string command = std::string("'") + self + "' memory-once " + std::to_string(boards);
    FILE* child = popen(command.c_str(), "r");
    Require(child != nullptr, "start " + command);
    MemoryFigures figures;
    const int read = std::fscanf(child, "%lf %lf %lf %lf %lf", &figures.peak, &figures.before, &figures.seconds,
                                 &figures.files, &figures.anonymous);
    Require(pclose(child) == 0 && read == 5, command);
    return figures;
}

void Memory(const char* self) {
    std::vector<MemoryFigures> runs;
    for (int i = 0; i < kMemoryRuns; ++i) runs.push_back(MemoryInChild(self, 10000));
    const auto median = [&](double MemoryFigures::*field) {
        std::vector<double> values;
        for (const MemoryFigures& run : runs) values.push_back(run.*field);
        return Median(values);
    };
    const MemoryFigures empty = MemoryInChild(self, 0);
    const double figure = median(&MemoryFigures::peak);
    PrintRow("Peak resident memory, 10,000 boards, after a check run", MegaBytes(figure), figure, "<= 80 MB", 80e6,
             "VmHWM, MB = 10^6 bytes; " + MegaBytes(median(&MemoryFigures::before)) + " before the run, " +
                 MegaBytes(empty.peak) + " with no boards; after the run " + MegaBytes(median(&MemoryFigures::files)) +
                 " file-backed (libraries), " + MegaBytes(median(&MemoryFigures::anonymous)) +
                 " anonymous; run over boards refusing at once " + Format("%.1f s", median(&MemoryFigures::seconds)));
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv) {
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (mode == "memory") {
        try {
            Say("peak memory after a check run over 10,000 boards");
            Memory(argv[0]);
        } catch (const std::exception& error) {
            std::cerr << "horolan-bench-gui: " << error.what() << std::endl;
            return 1;
        }
        return 0;
    }
    if (!((mode == "memory-once" && argc == 3) || (mode == "rebuild" && argc == 4))) {
        std::cerr << "usage: horolan-bench-gui rebuild GROUPS BOARDS_PER_GROUP | memory\n";
        return 2;
    }
    // memory-once BOARDS: BOARDS / 200 groups of 200.
    const int groups = mode == "rebuild" ? std::atoi(argv[2]) : std::atoi(argv[2]) / 200;
    const int perGroup = mode == "rebuild" ? std::atoi(argv[3]) : 200;

    TempDir dir;
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    OverrideProgramDirectory(dir.path());
    curl_global_init(CURL_GLOBAL_DEFAULT);

    PrepareToolkitEnvironment();  // as the program's own start does
    wxApp::SetInstance(new BenchApp);
    wxEntryStart(argc, argv);
    int status = 0;
    try {
        Require(wxTheApp->CallOnInit(), "toolkit start");
        // The run in memory mode needs boards that fail at once: nothing listens on port 1.
        const auto address = [&](int number) { return mode == "rebuild" ? SiteAddress(number) : "127.0.0.1:1"; };
        WriteNodeFile(NodeFilePath(), MakeSite(groups, perGroup, address));
        if (mode == "rebuild") {
            Say("RebuildFromList with " + SiteSize(groups, perGroup));
            Rebuild(groups, perGroup);
        } else {
            MemoryOnce(groups * perGroup);
        }
    } catch (const std::exception& error) {
        std::cerr << "horolan-bench-gui: " << error.what() << std::endl;
        status = 1;
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    curl_global_cleanup();
    return status;
}
