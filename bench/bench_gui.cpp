// The main window with a large board list, in process (needs a display; scripts/bench runs it
// under Xvfb):
//   horolan-bench-gui GROUPS BOARDS_PER_GROUP   a board added, with the rows rebuilt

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

#include <cstdlib>

namespace {

// None of the added boards is removed between repeats, so the list also ends up this many boards
// longer, which the second count in Rebuild relies on.
constexpr int kRebuildRepeats = 5;

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// Lets the toolkit finish what the last call queued: layout, drawing, idle handlers.
void Settle() {
    // Handlers queued on the application run first, then Yield dispatches window events; its true
    // argument makes a nested call return quietly instead of asserting.
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
}

void Rebuild(int groups, int perGroup) {
    MainFrame* frame = OpenMainFrame(false);
    Settle();
    // Without this check a node file that failed to load would time rebuilds of a much shorter
    // list.
    Require(CountBoards(frame->tree->nodes()) == static_cast<std::size_t>(groups * perGroup), "boards loaded");
    std::vector<double> calls, totals;
    for (int i = 1; i <= kRebuildRepeats; ++i) {
        NodeParams node;
        node.ip = "192.168.200." + std::to_string(i);
        node.name = Cp1251("Новый щит ") + std::to_string(i);
        node.login = "admin";
        node.password = "secret";
        const auto start = BenchClock::now();
        frame->tree->AddNode(node);  // rebuilds the rows
        // Both figures run from the same start, so a total contains its call and the difference is
        // the toolkit's deferred work.
        calls.push_back(SecondsSince(start));
        Settle();
        totals.push_back(SecondsSince(start));
    }
    Require(CountBoards(frame->tree->nodes()) == static_cast<std::size_t>(groups * perGroup + kRebuildRepeats),
            "boards added");
    // Destroying a top-level window only queues its deletion; the Settle after it lets that happen
    // while the toolkit is still running.
    frame->Destroy();
    Settle();

    const double figure = Median(totals);
    const std::string size = SiteSize(groups, perGroup);
    PrintRow("AddNode with its rebuild of the rows, " + size, Ms(figure), figure, "<= 1 s", 1.0,
             "the call " + Ms(Median(calls)) + ", then the toolkit's pending work; main window shown, 800x600");
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: horolan-bench-gui GROUPS BOARDS_PER_GROUP\n";
        return 2;
    }
    const int groups = std::atoi(argv[1]);
    const int perGroup = std::atoi(argv[2]);

    TempDir dir;
    // Both redirections come before the window opens, so settings and node file go to the
    // temporary folder.
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    OverrideProgramDirectory(dir.path());
    curl_global_init(CURL_GLOBAL_DEFAULT);

    PrepareToolkitEnvironment();  // as the program's own start does
    // The toolkit deletes this object in wxEntryCleanup, so it is not deleted here.
    wxApp::SetInstance(new BenchApp);
    wxEntryStart(argc, argv);
    int status = 0;
    try {
        Require(wxTheApp->CallOnInit(), "toolkit start");
        WriteNodeFile(NodeFilePath(), MakeSite(groups, perGroup, SiteAddress));
        Say("AddNode, rows rebuilt, with " + SiteSize(groups, perGroup));
        Rebuild(groups, perGroup);
    } catch (const std::exception& error) {
        std::cerr << "horolan-bench-gui: " << error.what() << std::endl;
        status = 1;
    }
    // A failed run arrives here too, because the handler above only sets the status.
    wxTheApp->OnExit();
    wxEntryCleanup();
    curl_global_cleanup();
    return status;
}
