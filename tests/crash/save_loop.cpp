// Saves one file over and over until killed, for the crash-safety test. It writes 'R' to
// standard output once ready and '.' after every completed save.
//   save_loop nodes <node file>                 - WriteNodeFile, board lists A and B in turn
//   save_loop settings <data dir>               - WriteSettingIn, Time=A and Time=B in turn
//   save_loop import <node file> <map A> <map B> - ImportMapFile, maps A and B in turn
//   save_loop history <history file>             - records runs of 500 boards in the run history

#include "crash_lists.h"
#include "history/history_store.h"
#include "settings/settings.h"
#include "store/map_import.h"
#include "store/map_text.h"
#include "store/node_file.h"
#include "store/password_protection.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

void Signal(char c) {
    if (write(STDOUT_FILENO, &c, 1) != 1) _exit(3);
}

void Loop(const std::function<void(bool)>& save) {
    Signal('R');
    for (bool first = true;; first = !first) {
        save(first);
        Signal('.');
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "nodes" && argc == 3) {
        const NodeList a = MakeBoardList('A', 2000);
        const NodeList b = MakeBoardList('B', 2000);
        ProtectPassword("warm-up");  // loads the key before the first kill point
        Loop([&](bool first) { WriteNodeFile(argv[2], first ? a : b); });
    } else if (mode == "history" && argc == 3) {
        const RunRecord run = MakeHistoryRun(kHistoryRunBoards);
        Loop([&](bool) {
            HistoryStore history(argv[2], HistoryStore::Mode::ReadWrite);
            history.Record(run);
        });
    } else if (mode == "settings" && argc == 3) {
        Loop([&](bool first) { WriteSettingIn(argv[2], "Time=", first ? kTimeA : kTimeB); });
    } else if (mode == "import" && argc == 5) {
        ProtectPassword("warm-up");
        Loop([&](bool first) { ImportMapFile(first ? argv[3] : argv[4], argv[2], nullptr, MapTextFromUtf8); });
    }
    std::fprintf(stderr, "usage: save_loop nodes FILE | settings DIR | import FILE MAP_A MAP_B | history FILE\n");
    return 2;
}
