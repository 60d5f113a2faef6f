#include "operations/run_sequence.h"

SyncCounts RunBoards(RunKind kind, NodeList& list, std::ostream& log, const RunFront& front) {
    SyncCounts counts;
    if (kind == RunKind::Check) {
        front.check(list);
    } else {
        counts = front.sync(list);
        front.showSyncSummary(counts);
        // After a synchronisation by hand the tree shows the boards' clocks as they now are.
        if (kind == RunKind::Sync) front.check(list);
    }
    log.flush();
    return counts;
}
