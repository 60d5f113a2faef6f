/*
 * Synchronises the boards of the node file with no window and nobody to ask, and turns the outcome
 * into an exit status. RunUnattendedWithoutDisplay sets up the log and catches exceptions;
 * RunOverTheNodeFile loads the list, takes the run lock and gives RunBoards the callbacks that do
 * the work. An unreadable node file ends the run before any wait for the lock, and the boards are
 * run over only with the lock held.
 */
#include "app/unattended.h"

#include "app/error_policy.h"
#include "app/line_stream.h"
#include "app/run_settings.h"
#include "app/single_copy.h"
#include "history/history_store.h"
#include "operations/run_sequence.h"
#include "store/board_list.h"
#include "store/cp1251.h"
#include "store/file_error.h"
#include "store/node_file.h"
#include "store/node_list.h"
#include "store/program_directory.h"

#include <exception>
#include <iostream>
#include <thread>

namespace {

int RunOverTheNodeFile(std::ostream& log) {
    const Settings settings = ReadSettings(SettingsFilePath());
    // The list as the window's unattended run takes it: loaded, every board ticked.
    BoardList boardList;
    boardList.Load();
    if (boardList.unreadableNodeFile())
        return FailUnattendedRun(UnreadableNodeFileLine(*boardList.unreadableNodeFile()), log, HistoryFilePath(),
                                 MetricsOf(settings));
    // Held in a local until the function returns, so it covers the whole of RunBoards. With 200 ms
    // between tries, a full wait of 5 minutes makes about 1500 tries.
    const std::unique_ptr<RunLock> lock = TakeRunLockForUnattendedRun(
        DataDirectory(), log, [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
    if (!lock) return FailUnattendedRun(OtherRunNotEndedLine(), log, HistoryFilePath(), MetricsOf(settings));
    NodeList list = boardList.Collect(boardList.AllTicked());
    // Nobody to ask: without a trusted reference no board is set.
    const std::shared_ptr<RunReference> reference = ProgramRunReference(settings, nullptr);
    // Both board callbacks below capture this, the settings and the reference by C++ reference, so
    // these must outlive the RunBoards call.
    SettingsProblemLog problems;
    const RunFront front{
        nullptr,
        [&](const NodeList& boards, std::ostream& runLog, BoardOutcomes* outcomes) {
            problems.Tell(settings, runLog);
            return RunSync(boards, runLog, nullptr, settings.parallel, outcomes, reference->Clock());
        },
        [](const SyncCounts& counts, std::ostream& runLog) { runLog << SyncSummaryText(counts) << "\n"; },
        HistoryFilePath(),
        [&](NodeList& boards, std::ostream& runLog, BoardOutcomes* outcomes) {
            problems.Tell(settings, runLog);
            RunPreciseCheck(boards, runLog, nullptr, settings.parallel, outcomes, reference->Clock());
        },
        settings.measureBeforeSync,
        MetricsOf(settings),
        reference,
    };
    return UnattendedExitStatus(RunBoards(RunKind::Unattended, list, log, front), list);
}

}  // namespace

int RunUnattendedWithoutDisplay() {
    std::streambuf* out = std::cout.rdbuf();
    // Windows-1251 has one byte per character, so each piece can be converted by itself wherever
    // it was cut. Syncing after each piece lets a reader of standard output follow the run as it
    // goes.
    LineStream log([out](std::string_view text) {
        const std::string utf8 = Cp1251ToUtf8(text);
        out->sputn(utf8.data(), static_cast<std::streamsize>(utf8.size()));
        out->pubsync();
    });
    // The log is built outside the try block because both handlers still report through it.
    // Handlers are tried in order, so the one for RunEnded stands before the general one.
    try {
        return RunOverTheNodeFile(log);
    } catch (const RunEnded& error) {
        return ReportProgramError(error.what(), true, log, false);  // the run wrote its line
    } catch (const std::exception& error) {
        return ReportProgramError(error.what(), false, log, false);
    }
}
