#include "operations/run_dialogs.h"

#include <wx/progdlg.h>

namespace {

// The dialog never reaches its maximum, so it never waits for the user at the end. Cancel
// ends the whole run after the board in progress.
class RunProgressDialog {
public:
    explicit RunProgressDialog(wxWindow* parent)
        : dialog_(wxString::FromUTF8("Подождите"), wxString::FromUTF8("Проводится опрос"), 100, parent,
                  wxPD_CAN_ABORT) {}

    RunProgress Callback() {
        return [this](int value) { return dialog_.Update(value, wxEmptyString); };
    }

private:
    wxGenericProgressDialog dialog_;
};

}  // namespace

void CheckNodes(std::ostream& log, wxWindow* parent, NodeList& list) {
    RunProgressDialog progress(parent);
    RunCheck(list, log, progress.Callback());
    log.flush();
}

SyncCounts SyncNodes(std::ostream& log, wxWindow* parent, const NodeList& list) {
    RunProgressDialog progress(parent);
    const SyncCounts counts = RunSync(list, log, progress.Callback());
    log.flush();
    return counts;
}
