#include "operations/run_dialogs.h"

#include "gui/record_text.h"

#include <wx/progdlg.h>

#include <memory>

namespace {

// The dialog "Подождите" of one run, made once the run's HTTP client exists. It never reaches
// its maximum, so it never waits for the user at the end. Cancel ends the whole run: no board
// is started any more, the boards in flight finish. The boards are talked to on this thread,
// between the window's events: each update gives the window its turn, so that it stays
// responsive during the run.
RunProgressStart ProgressDialog(wxWindow* parent) {
    return [parent]() -> RunProgress {
        auto dialog = std::make_shared<wxGenericProgressDialog>(FromUtf8("Подождите"), FromUtf8("Проводится опрос"),
                                                                100, parent, wxPD_CAN_ABORT);
        return [dialog](int value) {
            return dialog->Update(value == kProgressWaiting ? dialog->GetValue() : value, wxEmptyString);
        };
    };
}

}  // namespace

void CheckNodes(std::ostream& log, wxWindow* parent, NodeList& list, int parallel, BoardOutcomes* outcomes) {
    RunCheck(list, log, ProgressDialog(parent), parallel, outcomes);
    log.flush();
}

void PreciseCheckNodes(std::ostream& log, wxWindow* parent, NodeList& list, int parallel, BoardOutcomes* outcomes) {
    RunPreciseCheck(list, log, ProgressDialog(parent), parallel, outcomes);
    log.flush();
}

SyncCounts SyncNodes(std::ostream& log, wxWindow* parent, const NodeList& list, int parallel, BoardOutcomes* outcomes) {
    const SyncCounts counts = RunSync(list, log, ProgressDialog(parent), parallel, outcomes);
    log.flush();
    return counts;
}
