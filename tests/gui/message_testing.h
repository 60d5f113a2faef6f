#pragma once
// Expectations for wxTEST_DIALOG that also check what a message box says.

#include <gtest/gtest.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
public:
    ExpectMessage(const char* messageUtf8, const char* captionUtf8, int answer = wxID_OK)
        : message_(wxString::FromUTF8(messageUtf8)), caption_(wxString::FromUTF8(captionUtf8)), answer_(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        EXPECT_EQ(dialog->GetMessage().utf8_string(), message_.utf8_string());
        EXPECT_EQ(dialog->GetTitle().utf8_string(), caption_.utf8_string());
        return answer_;
    }
    wxString GetDefaultDescription() const override { return "message box \"" + message_ + "\""; }

private:
    wxString message_;
    wxString caption_;
    int answer_;
};
