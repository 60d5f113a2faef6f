#pragma once
// The dialog in which the user chooses the daily start time and day interval of the task, or
// deletes a registered task.

#include <wx/dialog.h>

#include <string>

class wxButton;
class wxSpinCtrl;
class wxTimePickerCtrl;

class TaskDialog : public wxDialog {
public:
    TaskDialog(wxWindow* parent, std::string knownStartTime);

    wxTimePickerCtrl* timePicker = nullptr;
    wxSpinCtrl* daysSpin = nullptr;
    wxButton* setButton = nullptr;  // "Установить время", the default button
    bool taskRegistered = false;

private:
    void OnDelete(wxCommandEvent& event);
};
