#pragma once
// The dialog "Серверы времени": the site's NTP servers as the settings keep them (the line
// "NtpServers="), edited and measured now, each server with its offset, delay, stratum and
// verdict, and the reference they give.

#include <wx/dialog.h>

#include <string>

class wxListCtrl;
class wxStaticText;
class wxTextCtrl;

class ReferenceDialog : public wxDialog {
public:
    // `servers`: the settings' value, Windows-1251.
    ReferenceDialog(wxWindow* parent, const std::string& servers);

    // The servers as edited, Windows-1251; OK accepts them only when each names a server.
    std::string Servers() const;
    // Measures the servers in the field now and shows the results.
    void Measure();
    wxListCtrl* ResultList() const { return results_; }
    wxStaticText* ReferenceText() const { return referenceLine_; }
    wxStaticText* Warning() const { return warning_; }
    wxTextCtrl* ServerField() const { return field_; }

private:
    void UpdateWarning();
    void OnOk(wxCommandEvent& event);
    // The field's servers in Windows-1251; false, with a message shown, when they cannot be used.
    bool ReadField(std::string& servers);

    wxTextCtrl* field_;
    wxStaticText* warning_;
    wxListCtrl* results_;
    wxStaticText* referenceLine_;
};
