#include "operations/run_sequence.h"

#include "operations/run_recorder.h"
#include "store/cp1251.h"

#include <exception>
#include <optional>
#include <utility>

namespace {

// The counts of a synchronisation that an exception ended, from the boards it reported.
SyncCounts CountsOf(const BoardOutcomes& outcomes) {
    SyncCounts counts;
    for (const std::optional<BoardResult>& outcome : outcomes) {
        if (!outcome) continue;
        ++counts.tried;
        if (outcome->outcome == BoardOutcome::RtcWritten || outcome->outcome == BoardOutcome::RtcNotWritten)
            ++counts.set;
    }
    counts.stopped = true;
    return counts;
}

}  // namespace

SyncCounts RunBoards(RunKind kind, NodeList& list, std::ostream& log, const RunFront& front, RunOutcomes* outcomes) {
    if (kind == RunKind::Unattended && front.measureBeforeSync) RunBoards(RunKind::PreciseCheck, list, log, front);
    const bool readingOnly = kind == RunKind::Check || kind == RunKind::PreciseCheck;
    // A run by hand with no board ticked did not start (the window says so after it); the
    // daily task's run is recorded whatever its list holds.
    const bool started = kind == RunKind::Unattended || !list.groups.empty();
    RunRecorder recorder(kind, log, started ? front.historyPath : std::string());
    SyncCounts counts;
    if (front.reference && started) {
        if (!front.reference->Establish(kind, recorder.Log())) {
            // No board is set: the night failed, a synchronisation by hand was not done.
            counts.stopped = true;
            if (kind == RunKind::Unattended) recorder.SetExitStatus(1);
            recorder.Finish();
            log.flush();
            if (outcomes) *outcomes = RunOutcomes{};
            return counts;
        }
        if (std::optional<RunReferenceFacts> facts = front.reference->Facts()) recorder.SetReference(std::move(*facts));
    }
    BoardOutcomes synchronised;
    BoardOutcomes checked;
    bool synchronisationDone = false;
    try {
        if (readingOnly) {
            (kind == RunKind::Check ? front.check : front.preciseCheck)(list, recorder.Log(), &checked);
        } else {
            counts = front.sync(list, recorder.Log(), &synchronised);
            synchronisationDone = true;
            front.showSyncSummary(counts, recorder.Log());
            // After a synchronisation by hand the tree shows the boards' clocks as they now are,
            // unless the user stopped the command.
            if (kind == RunKind::Sync && !counts.stopped) front.check(list, recorder.Log(), &checked);
        }
    } catch (const std::exception& error) {
        // The run is recorded as failed, with the boards it reported, and its caller told.
        // The engine's own line names the board where the run ended; any other exception gets
        // a line here.
        if (!dynamic_cast<const RunEnded*>(&error))
            recorder.Log() << Cp1251("Опрос прерван ошибкой программы: ") << error.what() << "\n";
        if (front.reference && started) front.reference->WriteChanges(recorder.Log());
        if (!synchronisationDone) counts = CountsOf(synchronised);
        if (!readingOnly) recorder.AddSync(list, std::move(synchronised), counts);
        recorder.AddCheck(list, std::move(checked));
        recorder.SetExitStatus(1);
        recorder.Finish();
        if (started) WriteRunMetrics(front.historyPath, front.metrics, log);
        log.flush();
        // Only a synchronisation that finished before the exception hands on its outcomes.
        if (outcomes && synchronisationDone) outcomes->sync = recorder.TakeSync();
        throw RunEnded(error.what());
    }
    // A step of the computer's clock, or the reference measured again during the passes.
    if (front.reference && started) front.reference->WriteChanges(recorder.Log());
    if (!readingOnly) recorder.AddSync(list, std::move(synchronised), counts);
    if (kind == RunKind::Unattended) {
        // A daily task aimed at the wrong data folder finds no boards: that night failed too.
        if (BoardCount(list) == 0) recorder.Log() << Cp1251("В списке узлов нет ни одного узла: синхронизировать нечего\n");
        recorder.SetExitStatus(UnattendedExitStatus(counts, list));
    }
    recorder.AddCheck(list, std::move(checked));
    recorder.Finish();
    if (started) WriteRunMetrics(front.historyPath, front.metrics, log);
    log.flush();
    if (outcomes) *outcomes = RunOutcomes{recorder.TakeSync(), recorder.TakeCheck()};
    return counts;
}

int FailUnattendedRun(const std::string& line, std::ostream& log, const std::string& historyPath,
                      const MetricsTarget& metrics) {
    RunRecorder recorder(RunKind::Unattended, log, historyPath);
    recorder.Log() << line;
    recorder.SetExitStatus(1);
    recorder.Finish();
    WriteRunMetrics(historyPath, metrics, log);
    log.flush();
    return 1;
}

int UnattendedExitStatus(const SyncCounts& counts, const NodeList& list) {
    const int boards = BoardCount(list);
    return boards > 0 && counts.set == boards ? 0 : 1;
}
