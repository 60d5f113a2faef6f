#pragma once
// Test helpers for adding boards by hand.
//
// wxExpectModal<AddNodeDlg> answers the add-nodes dialog inside wxTEST_DIALOG: types the four
// texts, then closes it with the given answer, as the user would with "Подтвердить" or "Отменить".

#include "nodetree/add_node_dlg.h"

#include <gtest/gtest.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

template <>
class wxExpectModal<AddNodeDlg> : public wxExpectModalBase<AddNodeDlg> {
public:
    // Texts are UTF-8.
    wxExpectModal(const char* ip, const char* name, const char* login, const char* password,
                  int answer = wxID_OK)
        : ip_(wxString::FromUTF8(ip)), name_(wxString::FromUTF8(name)), login_(wxString::FromUTF8(login)),
          password_(wxString::FromUTF8(password)), answer_(answer) {}
    // Closes the dialog without typing anything.
    explicit wxExpectModal(int answer) : answer_(answer) {}

protected:
    int OnInvoked(AddNodeDlg* dialog) const override {
        dialog->IpText()->ChangeValue(ip_);
        dialog->NameText()->ChangeValue(name_);
        dialog->LoginText()->ChangeValue(login_);
        dialog->PasswordText()->ChangeValue(password_);
        return answer_;
    }

private:
    wxString ip_, name_, login_, password_;
    int answer_;
};

// While it lives, a modal dialog that no wxTEST_DIALOG expects fails the test and is answered
// with Cancel, instead of waiting for a user who never comes.
class FailUnexpectedDialogs : public wxModalDialogHook {
public:
    FailUnexpectedDialogs() { Register(); }
    ~FailUnexpectedDialogs() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override {
        const auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        ADD_FAILURE() << "unexpected dialog: "
                      << (box ? box->GetMessage() : dialog->GetTitle()).utf8_string();
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};
