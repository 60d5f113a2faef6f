#include "operations/run_dialogs.h"

#include "gui/record_text.h"

#include <wx/msgdlg.h>
#include <wx/progdlg.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

// The window's turns during a run come at most this often, the first at once, and after a turn
// that took a while at least four times as long after it: each turn repaints and handles the
// window's events, which under Wine takes tens of milliseconds, and the run's requests wait
// meanwhile. A run reporting hundreds of boards a second would spend most of its time there.
constexpr std::chrono::milliseconds kTurnInterval(100);
constexpr int kRunTimePerTurnTime = 4;

// The dialog "Подождите" of one run, made once the run's HTTP client exists. It never reaches
// its maximum, so it never waits for the user at the end. Cancel ends the whole run: no board
// is started any more, the boards in flight finish. The boards are talked to on this thread,
// between the window's events: each update of the dialog, with the latest value, gives the
// window its turn, so that it stays responsive during the run.
RunProgressStart ProgressDialog(wxWindow* parent) {
    return [parent]() -> RunProgress {
        auto dialog = std::make_shared<wxGenericProgressDialog>(FromUtf8("Подождите"), FromUtf8("Проводится опрос"),
                                                                100, parent, wxPD_CAN_ABORT);
        std::chrono::steady_clock::time_point nextTurn;
        int latest = 0;
        return [dialog, nextTurn, latest](int value) mutable {
            if (value != kProgressWaiting) latest = value;
            const auto start = std::chrono::steady_clock::now();
            if (start < nextTurn) return !dialog->WasCancelled();
            const bool goOn = dialog->Update(latest, wxEmptyString);
            const auto end = std::chrono::steady_clock::now();
            const std::chrono::steady_clock::duration turn = end - start;
            nextTurn = end + std::max<std::chrono::steady_clock::duration>(kTurnInterval, kRunTimePerTurnTime * turn);
            return goOn;
        };
    };
}

}  // namespace

void CheckNodes(std::ostream& log, wxWindow* parent, NodeList& list, int parallel, BoardOutcomes* outcomes,
                const RunClock& clock) {
    RunCheck(list, log, ProgressDialog(parent), parallel, outcomes, clock);
    log.flush();
}

void PreciseCheckNodes(std::ostream& log, wxWindow* parent, NodeList& list, int parallel, BoardOutcomes* outcomes,
                       const RunClock& clock) {
    RunPreciseCheck(list, log, ProgressDialog(parent), parallel, outcomes, clock);
    log.flush();
}

SyncCounts SyncNodes(std::ostream& log, wxWindow* parent, const NodeList& list, int parallel, BoardOutcomes* outcomes,
                     const RunClock& clock) {
    const SyncCounts counts = RunSync(list, log, ProgressDialog(parent), parallel, outcomes, clock);
    log.flush();
    return counts;
}

bool AskSetToComputerClock(wxWindow* parent, const std::string& problem) {
    wxMessageDialog question(parent,
                             FromUtf8("Эталон времени не установлен: ") + FromRecord(problem) +
                                 FromUtf8(".\n\nУстановить узлам время по часам компьютера, которые никто не проверил?"),
                             FromUtf8("Синхронизация узлов"), wxOK | wxCANCEL | wxCANCEL_DEFAULT | wxICON_WARNING);
    question.SetOKCancelLabels(FromUtf8("Установить"), FromUtf8("Отмена"));
    return question.ShowModal() == wxID_OK;
}
