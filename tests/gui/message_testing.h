#pragma once
// Expectations for wxTEST_DIALOG that also check what a message box says.

#include <gtest/gtest.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
public:
    // `style`: flags the box must have besides its buttons (wxCANCEL_DEFAULT, say).
    ExpectMessage(const char* messageUtf8, const char* captionUtf8, int answer = wxID_OK, long style = 0)
        : message_(wxString::FromUTF8(messageUtf8)), caption_(wxString::FromUTF8(captionUtf8)), answer_(answer),
          style_(style) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        EXPECT_EQ(dialog->GetMessage().utf8_string(), message_.utf8_string());
        EXPECT_EQ(dialog->GetTitle().utf8_string(), caption_.utf8_string());
        EXPECT_EQ(dialog->GetMessageDialogStyle() & style_, style_);
        return answer_;
    }
    wxString GetDefaultDescription() const override { return "message box \"" + message_ + "\""; }

private:
    wxString message_;
    wxString caption_;
    int answer_;
    long style_;
};
