/*
 * Edits a list of time servers, warns while it holds too few of them, and measures them on
 * request. The text field is the only copy of the list: the warning, the measurement, OK and
 * Servers() each convert it anew. Measuring and OK go through ReadField, which refuses the whole
 * field with a message; the warning and Servers() do without that check, so the result is meant to
 * be taken after wxID_OK.
 */
#include "app/reference_dialog.h"

#include "gui/record_text.h"
#include "reference/ntp_client.h"
#include "reference/reference.h"
#include "reference/server_list.h"
#include "store/cp1251.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// The width the dialog's texts wrap at: its list's columns side by side.
constexpr int kTextWidth = 940;

// Divides as double to keep the fraction: 1234 microseconds show as 1.2.
wxString Milliseconds(Micros micros) {
    return wxString::Format("%.1f", static_cast<double>(micros) / kMicrosPerMillisecond);
}

}  // namespace

ReferenceDialog::ReferenceDialog(wxWindow* parent, const std::string& servers)
    : wxDialog(parent, wxID_ANY, FromUtf8("Серверы времени"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* explanation = new wxStaticText(this, wxID_ANY,
                                         FromUtf8("Серверы времени NTP, по которым устанавливаются узлы: имена или "
                                                  "адреса, при необходимости с «:порт» (адрес IPv6 с портом в "
                                                  "скобках), через пробел или запятую. Пусто: узлы устанавливаются "
                                                  "по часам компьютера."));
    explanation->Wrap(kTextWidth);
    sizer->Add(explanation, 0, wxALL, 10);
    field_ = new wxTextCtrl(this, wxID_ANY, FromRecord(servers), wxDefaultPosition, wxSize(kTextWidth, -1));
    sizer->Add(field_, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    warning_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    sizer->Add(warning_, 0, wxEXPAND | wxALL, 10);
    auto* measure = new wxButton(this, wxID_ANY, FromUtf8("Измерить"));
    sizer->Add(measure, 0, wxLEFT | wxRIGHT, 10);
    results_ = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(-1, 160), wxLC_REPORT | wxLC_SINGLE_SEL);
    const char* const columns[] = {"Сервер", "Адрес", "Смещение, мс", "± мс", "Задержка, мс", "Слой", "Итог"};
    // 140 + 140 + 110 + 60 + 110 + 50 + 330 = 940, which is kTextWidth: change them together.
    // Measure fills the cells by these column positions.
    const int widths[] = {140, 140, 110, 60, 110, 50, 330};
    for (int i = 0; i < 7; ++i) results_->AppendColumn(FromUtf8(columns[i]), wxLIST_FORMAT_LEFT, widths[i]);
    sizer->Add(results_, 1, wxEXPAND | wxALL, 10);
    referenceLine_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    sizer->Add(referenceLine_, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    sizer->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(sizer);

    measure->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Measure(); });
    field_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { UpdateWarning(); });
    // OnOk does not skip the event, so the dialog's own OK handling does not run and only EndModal
    // there closes it.
    Bind(wxEVT_BUTTON, &ReferenceDialog::OnOk, this, wxID_OK);
    // The field got its initial text before its handler was bound, so the first warning is worked
    // out here.
    UpdateWarning();
}

// One unusable entry is enough to refuse the field. Callers use `servers` only after true.
bool ReferenceDialog::ReadField(std::string& servers) {
    if (!ToRecord(field_->GetValue(), servers) || !ParseNtpServers(servers).unusable.empty()) {
        std::string unusable;
        // The leading space of each entry also parts the first one from the colon of the message.
        for (const std::string& entry : ParseNtpServers(servers).unusable) unusable += " " + entry;
        wxMessageBox(FromUtf8("Не понятны серверы:") + FromRecord(unusable), FromUtf8("Серверы времени"),
                     wxOK | wxICON_WARNING, this);
        return false;
    }
    return true;
}

// Runs at every change of the text, so half-typed entries raise no message here; only the count of
// parsed servers matters. None or three and more give an empty warning.
void ReferenceDialog::UpdateWarning() {
    std::string servers;
    ToRecord(field_->GetValue(), servers);
    const NtpServerList list = ParseNtpServers(servers);
    wxString warning;
    if (list.servers.size() == 1)
        warning = FromUtf8("Один сервер некому перепроверить: если он ошибётся, узлы получат его ошибку. "
                           "Укажите три сервера или больше.");
    else if (list.servers.size() == 2)
        warning = FromUtf8("Два несогласных сервера не дают эталона: укажите три или больше, чтобы большинство "
                           "отбросило ошибающийся.");
    // Spares the layout while the label stays the same, as when a fourth server is typed after
    // three.
    if (warning_->GetLabel() == warning) return;
    warning_->SetLabel(warning);
    // The new label comes without line breaks, so it is wrapped again before the layout takes its
    // height.
    warning_->Wrap(kTextWidth);
    Layout();
}

// A refused field leaves the earlier results on show. The measurement runs inside the button's
// handler, and the rows are replaced once it has returned.
void ReferenceDialog::Measure() {
    std::string servers;
    if (!ReadField(servers)) return;
    const Reference reference = MeasureReference(ProgramNtpClient(), ParseNtpServers(servers), true);
    const bool agreed = reference.state != ReferenceState::Missing && reference.state != ReferenceState::ComputerClock;
    results_->DeleteAllItems();
    for (const ServerResult& server : reference.servers) {
        const long row = results_->InsertItem(results_->GetItemCount(), FromRecord(server.name));
        results_->SetItem(row, 1, FromRecord(server.address));
        // An unusable server still gets its row with name, address and verdict; its three measured
        // cells stay empty.
        if (server.Usable()) {
            results_->SetItem(row, 2, Milliseconds(server.offset));
            results_->SetItem(row, 3, Milliseconds(server.bound));
            results_->SetItem(row, 4, Milliseconds(server.delay));
        }
        if (server.stratum != 0) results_->SetItem(row, 5, wxString::Format("%d", server.stratum));
        results_->SetItem(row, 6, FromRecord(ServerVerdictText(server, agreed)));
    }
    referenceLine_->SetLabel(FromRecord(ReferenceLine(reference)));
    referenceLine_->Wrap(kTextWidth);
    Layout();
}

std::string ReferenceDialog::Servers() const {
    std::string servers;
    ToRecord(field_->GetValue(), servers);
    return servers;
}

// After a refusal the dialog stays open with the text as typed.
void ReferenceDialog::OnOk(wxCommandEvent&) {
    std::string servers;
    if (ReadField(servers)) EndModal(wxID_OK);
}
