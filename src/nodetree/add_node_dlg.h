#pragma once
// The dialog in which the user types one board: IP address, name, user name and password.

#include "store/node_list.h"

#include <wx/dialog.h>

class wxTextCtrl;

class AddNodeDlg : public wxDialog {
public:
    explicit AddNodeDlg(wxWindow* parent);

    // The typed board, texts as typed, result fields empty. When a field holds a character that
    // has no Windows-1251 form, says so in a message box and returns false: the board could not
    // be stored as typed.
    bool GetNode(NodeParams& node) const;

    wxTextCtrl* IpText() const { return ipText; }
    wxTextCtrl* NameText() const { return nameText; }
    wxTextCtrl* LoginText() const { return loginText; }
    wxTextCtrl* PasswordText() const { return passwordText; }

private:
    wxTextCtrl* ipText = nullptr;
    wxTextCtrl* nameText = nullptr;
    wxTextCtrl* loginText = nullptr;
    wxTextCtrl* passwordText = nullptr;
};
