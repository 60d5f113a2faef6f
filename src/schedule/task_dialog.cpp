#include "schedule/task_dialog.h"

#include "gui/record_text.h"
#include "schedule/scheduled_task.h"

#include <wx/button.h>
#include <wx/datetime.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/timectrl.h>

#include <algorithm>
#include <optional>

namespace {
constexpr int kTimePickerId = 5102;

// "HH:MM:SS" as a time of today, or nothing when the text is no such time.
std::optional<wxDateTime> TimeOfDay(const std::string& text) {
    wxDateTime time = wxDateTime::Today();
    wxString::const_iterator end;
    const wxString value = wxString::FromUTF8(text);
    if (!time.ParseFormat(value, "%H:%M:%S", &end) || end != value.end()) return std::nullopt;
    return time;
}

}  // namespace

TaskDialog::TaskDialog(wxWindow* parent, std::string knownStartTime)
    : wxDialog(parent, wxID_ANY, FromUtf8("Установить время запуска")) {
    auto* mainSizer = new wxBoxSizer(wxVERTICAL);
    // The standard margins: every row a double border from the dialog's edges and from the next
    // row, the buttons a border apart.
    const wxSizerFlags inRow = wxSizerFlags().DoubleBorder();

    std::optional<TaskSchedule> registered;
    if (IsScheduledTaskRegistered()) {
        registered = RegisteredTaskSchedule();
        const wxString status =
            knownStartTime.empty()
                ? FromUtf8("Задача уже зарегистрирована!")
                : FromUtf8("Задача уже зарегистрирована на ") + FromRecord(knownStartTime) + "!";
        mainSizer->Add(new wxStaticText(this, wxID_ANY, status), wxSizerFlags().DoubleBorder(wxLEFT | wxRIGHT | wxTOP));
        taskRegistered = true;
    }

    auto* inputRow = new wxBoxSizer(wxHORIZONTAL);
    timePicker = new wxTimePickerCtrl(this, kTimePickerId);
    inputRow->Add(timePicker, inRow);
    // 70 x 20 pixels at least; wider where the font needs it, so the label is never cut.
    auto* daysLabel = new wxStaticText(this, wxID_ANY, FromUtf8("Раз в ... дней"), wxDefaultPosition,
                                       wxDefaultSize, 0);
    const wxSize textSize = daysLabel->GetBestSize();
    daysLabel->SetInitialSize(wxSize(std::max(70, textSize.x), std::max(20, textSize.y)));
    inputRow->Add(daysLabel, wxSizerFlags(inRow).CentreVertical());
    daysSpin = new wxSpinCtrl(this, wxID_ANY, "1", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 100);
    inputRow->Add(daysSpin, wxSizerFlags(inRow).CentreVertical());
    mainSizer->Add(inputRow);

    // A registered task opens at its time and interval, so that Enter keeps it as it is.
    if (taskRegistered) {
        std::optional<wxDateTime> time = TimeOfDay(knownStartTime);
        if (!time && registered) time = TimeOfDay(registered->startTime);
        if (time) timePicker->SetValue(*time);
        if (registered) daysSpin->SetValue(registered->dayInterval);
    }

    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    setButton = new wxButton(this, wxID_OK, FromUtf8("Установить время"));
    // Enter in the time field sets the time.
    setButton->SetDefault();
    buttonRow->Add(setButton);
    buttonRow->Add(new wxButton(this, wxID_CANCEL, FromUtf8("Отмена")), wxSizerFlags().Border(wxLEFT));
    if (taskRegistered) {
        auto* deleteButton = new wxButton(this, wxID_NO, FromUtf8("Удалить задачу"));
        deleteButton->Bind(wxEVT_BUTTON, &TaskDialog::OnDelete, this);
        buttonRow->Add(deleteButton, wxSizerFlags().Border(wxLEFT));
    }
    mainSizer->Add(buttonRow, wxSizerFlags().DoubleBorder(wxLEFT | wxRIGHT | wxBOTTOM));

    SetSizerAndFit(mainSizer);
}

void TaskDialog::OnDelete(wxCommandEvent&) {
    EndModal(wxID_NO);
}
