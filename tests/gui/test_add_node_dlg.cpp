// The add-nodes dialog: its layout and the board it hands over.

#include "add_node_dlg_testing.h"
#include "message_testing.h"
#include "nodetree/add_node_dlg.h"
#include "store/cp1251.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <gtk/gtk.h>
#include <string>

namespace {

// Checks a real AddNodeDlg built on a throwaway parent frame, which each test gets anew and
// TearDown disposes of. Some tests read the control tree and geometry directly, others show the
// dialog and pump events, and the rest fill the texts and call GetNode. That call either fills a
// NodeParams with Windows-1251 text or puts up a message box naming the field and returns false. A
// dialog or message box that is meant to appear has to be raised inside wxTEST_DIALOG, because the
// fixture's hook fails the test on any other.
class AddNodeDlgTest : public testing::Test {
protected:
    void SetUp() override { frame = new wxFrame(nullptr, wxID_ANY, "parent"); }
    void TearDown() override {
        frame->Destroy();
        // Destroy only queues a top-level window for deletion; the idle pass is what deletes it,
        // so the frame doesn't linger into the next test.
        wxTheApp->ProcessIdle();
    }

    // Registered for the fixture's whole life. Hooks are asked newest first, so the one
    // wxTEST_DIALOG adds answers before this one does.
    FailUnexpectedDialogs noStrayDialogs;
    wxFrame* frame = nullptr;
};

TEST_F(AddNodeDlgTest, Layout) {
    AddNodeDlg dialog(frame);
    EXPECT_EQ(dialog.GetTitle().utf8_string(), "Новый узел");
    EXPECT_EQ(dialog.GetName(), "dialog");
    EXPECT_EQ(dialog.GetParent(), frame);
    EXPECT_GE(dialog.GetSize().x, 400);
    EXPECT_GE(dialog.GetSize().y, 200);

    // Creation order is the Tab order: both buttons, then each text control before its label.
    // The button sizer puts the two buttons in the platform's order, on GTK Cancel first.
    const wxWindowList& children = dialog.GetChildren();
    // Two buttons plus four pairs of text and label. This is an ASSERT because the iterator below
    // is dereferenced ten times without an end check.
    ASSERT_EQ(children.size(), 10u);
    auto child = children.begin();
    const auto* first = dynamic_cast<wxButton*>(*child++);
    const auto* second = dynamic_cast<wxButton*>(*child++);
    ASSERT_TRUE(first && second);
    // If neither button had wxID_OK, both lines would take the second branch and the ID check on
    // confirm would fail.
    const wxButton* confirm = first->GetId() == wxID_OK ? first : second;
    const wxButton* cancel = first->GetId() == wxID_OK ? second : first;
    EXPECT_EQ(confirm->GetId(), wxID_OK);
    EXPECT_EQ(confirm->GetLabel().utf8_string(), "Подтвердить");
    EXPECT_EQ(cancel->GetId(), wxID_CANCEL);
    EXPECT_EQ(cancel->GetLabel().utf8_string(), "Отменить");
    const struct {
        wxTextCtrl* text;
        const char* label;
    } rows[] = {{dialog.IpText(), "IP:"},
                {dialog.NameText(), "Название:"},
                {dialog.LoginText(), "Имя пользователя:"},
                {dialog.PasswordText(), "Пароль:"}};
    for (const auto& row : rows) {
        EXPECT_EQ(*child++, row.text);
        const auto* label = dynamic_cast<wxStaticText*>(*child++);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->GetLabel().utf8_string(), row.label);
        EXPECT_TRUE(row.text->IsEmpty());
        // Compares two booleans, so it fails both when the password shows in clear and when
        // another field is masked.
        EXPECT_EQ(row.text->HasFlag(wxTE_PASSWORD), row.text == dialog.PasswordText());
    }
    // Whatever the font, the four text controls stand in one column, right of every label.
    dialog.Layout();
    for (const auto& row : rows) {
        EXPECT_EQ(row.text->GetPosition().x, dialog.IpText()->GetPosition().x);
        // The login text's next sibling is its label, since each text is created just before its
        // label; it has the longest caption of the four.
        EXPECT_GE(row.text->GetPosition().x, 10 + 10 + dialog.LoginText()->GetNextSibling()->GetSize().x);
    }
}

// Shown, the dialog holds every control inside its client area, also under a window manager,
// whose frame takes part of the window's size.
TEST_F(AddNodeDlgTest, EveryControlIsInsideTheShownDialog) {
    AddNodeDlg dialog(frame);
    dialog.Show();
    // Waits at most about a second (100 turns of 10 ms) and doesn't fail by itself when the time
    // runs out.
    for (int i = 0; i < 100 && !dialog.IsShownOnScreen(); ++i) {
        wxYield();
        wxMilliSleep(10);
    }
    for (int i = 0; i < 20; ++i) {  // the window manager's frame is learned just after the showing
        wxYield();
        wxMilliSleep(10);
    }
    EXPECT_GE(dialog.GetSize().x, 400);
    EXPECT_GE(dialog.GetSize().y, 200);
    // Starts at (0, 0) because a child's GetRect is relative to its parent's client area, not to
    // the screen.
    const wxRect client(wxPoint(0, 0), dialog.GetClientSize());
    for (const wxWindow* child : dialog.GetChildren()) {
        EXPECT_TRUE(client.Contains(child->GetRect())) << child->GetLabel().utf8_string() << " at "
                                                        << child->GetRect().GetBottom() << " of "
                                                        << client.GetBottom();
    }
    dialog.Hide();
}

// Enter in a text presses "Подтвердить": GTK passes the activation of an entry (what Enter does
// in it) to the window's default button.
TEST_F(AddNodeDlgTest, EnterInATextConfirms) {
    for (const auto text : {&AddNodeDlg::IpText, &AddNodeDlg::PasswordText}) {
        AddNodeDlg dialog(frame);
        int pressed = 0;
        // Button events propagate up to the dialog, so one handler sees both buttons. Skip lets
        // the dialog's own handling of the button go on.
        dialog.Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
            pressed = event.GetId();
            event.Skip();
        });
        dialog.Show();
        wxYield();
        // Activates the native widget directly, so the test doesn't depend on keyboard focus or
        // synthesised key events.
        gtk_widget_activate(GTK_WIDGET((dialog.*text)()->GetHandle()));
        // A button activated from the keyboard shows itself pressed for a moment before it clicks.
        for (int i = 0; i < 300 && pressed == 0; ++i) {
            wxYield();
            wxMilliSleep(10);
        }
        EXPECT_EQ(pressed, wxID_OK);
    }
}

TEST_F(AddNodeDlgTest, HandsOverTheTextsAsTyped) {
    AddNodeDlg dialog(frame);
    int answer = 0;
    // The hook types the texts and supplies the return value, so ShowModal returns without
    // entering a modal loop.
    wxTEST_DIALOG(answer = dialog.ShowModal(),
                  wxExpectModal<AddNodeDlg>(" 10.0.0.1 ", "Шкаф №1 ", "  ", ""));
    EXPECT_EQ(answer, wxID_OK);

    NodeParams node;
    // A leftover that the fresh `expected` lacks, to show that GetNode doesn't let old results
    // through. The spaces in the texts must survive untrimmed.
    node.checkTime = "stale";
    ASSERT_TRUE(dialog.GetNode(node));
    NodeParams expected;
    expected.ip = " 10.0.0.1 ";
    expected.name = Cp1251("Шкаф №1 ");
    expected.login = "  ";
    EXPECT_EQ(node, expected);

    AddNodeDlg cancelled(frame);
    wxTEST_DIALOG(answer = cancelled.ShowModal(), wxExpectModal<AddNodeDlg>(wxID_CANCEL));
    EXPECT_EQ(answer, wxID_CANCEL);
}

TEST_F(AddNodeDlgTest, RefusesACharacterWithoutAWindows1251Form) {
    const struct {
        // A pointer to member lets each row spoil one field while the others keep acceptable
        // texts, so the message can only name that field.
        wxTextCtrl* (AddNodeDlg::*text)() const;
        const char* field;
    } cases[] = {{&AddNodeDlg::IpText, "IP"},
                 {&AddNodeDlg::NameText, "Название"},
                 {&AddNodeDlg::LoginText, "Имя пользователя"},
                 {&AddNodeDlg::PasswordText, "Пароль"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        AddNodeDlg dialog(frame);
        dialog.IpText()->ChangeValue("10.0.0.1");
        dialog.NameText()->ChangeValue(wxString::FromUTF8("Шкаф"));
        dialog.LoginText()->ChangeValue("admin");
        (dialog.*c.text)()->ChangeValue(wxString::FromUTF8("пароль 中"));
        NodeParams node;
        // Starts as true so that the final check passes only if GetNode really returned false.
        bool taken = true;
        const std::string message = std::string("Поле содержит символы, которые нельзя сохранить: ") + c.field;
        wxTEST_DIALOG(taken = dialog.GetNode(node), ExpectMessage(message.c_str(), "Внимание!"));
        EXPECT_FALSE(taken);
    }
}

TEST_F(AddNodeDlgTest, DropsAPastedLineEndAndRefusesOneInside) {
    const struct {
        const char* typed;
        const char* taken;   // null: refused
    } cases[] = {
        {"Шкаф 1\n", "Шкаф 1"},
        {"Шкаф 1\r\n", "Шкаф 1"},
        {"Шкаф 1\n\n", "Шкаф 1"},
        {"Шкаф\n1", nullptr},
        {"Шкаф\r1", nullptr},
        {"\nШкаф 1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        AddNodeDlg dialog(frame);
        // The IP ends in a line end in every row: it must be dropped there too, and in the refused
        // rows the message must still name only the name field.
        dialog.IpText()->ChangeValue("10.0.0.1\n");
        dialog.NameText()->ChangeValue(wxString::FromUTF8(c.typed));
        dialog.LoginText()->ChangeValue("admin");
        NodeParams node;
        // "Шкаф 1\r\n" loses both trailing characters and is taken as "Шкаф 1"; "\nШкаф 1" is
        // refused, as only line ends at the end are dropped.
        if (c.taken) {
            ASSERT_TRUE(dialog.GetNode(node));
            EXPECT_EQ(node.ip, "10.0.0.1");
            EXPECT_EQ(node.name, Cp1251(c.taken));
        } else {
            bool taken = true;
            wxTEST_DIALOG(taken = dialog.GetNode(node),
                          ExpectMessage("Поле содержит символы, которые нельзя сохранить: Название", "Внимание!"));
            EXPECT_FALSE(taken);
        }
    }
}

}  // namespace
