#include "operations/run_sequence.h"

#include "operations/run_recorder.h"

#include <utility>

SyncCounts RunBoards(RunKind kind, NodeList& list, std::ostream& log, const RunFront& front) {
    if (kind == RunKind::Unattended && front.measureBeforeSync) RunBoards(RunKind::PreciseCheck, list, log, front);
    RunRecorder recorder(kind, log, front.historyPath);
    SyncCounts counts;
    if (kind == RunKind::Check || kind == RunKind::PreciseCheck) {
        BoardOutcomes outcomes;
        (kind == RunKind::Check ? front.check : front.preciseCheck)(list, recorder.Log(), &outcomes);
        recorder.AddCheck(list, std::move(outcomes));
    } else {
        BoardOutcomes outcomes;
        counts = front.sync(list, recorder.Log(), &outcomes);
        recorder.AddSync(list, std::move(outcomes), counts);
        front.showSyncSummary(counts, recorder.Log());
        // After a synchronisation by hand the tree shows the boards' clocks as they now are,
        // unless the user stopped the command.
        if (kind == RunKind::Sync && !counts.stopped) {
            BoardOutcomes checked;
            front.check(list, recorder.Log(), &checked);
            recorder.AddCheck(list, std::move(checked));
        } else if (kind == RunKind::Unattended) {
            recorder.SetExitStatus(UnattendedExitStatus(counts));
        }
    }
    recorder.Finish();
    log.flush();
    return counts;
}

int FailUnattendedRun(const std::string& line, std::ostream& log, const std::string& historyPath) {
    RunRecorder recorder(RunKind::Unattended, log, historyPath);
    recorder.Log() << line;
    recorder.SetExitStatus(1);
    recorder.Finish();
    log.flush();
    return 1;
}

int UnattendedExitStatus(const SyncCounts& counts) {
    return counts.set == counts.tried ? 0 : 1;
}
