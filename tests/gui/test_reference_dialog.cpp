// The dialog "Серверы времени": the servers measured now against the simulator's NTP servers,
// the warning for one or two servers, and the servers it hands over.

#include "app/reference_dialog.h"
#include "add_node_dlg_testing.h"
#include "support/boardsim.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

namespace {

class ReferenceDialogTest : public testing::Test {
protected:
    void SetUp() override { frame = new wxFrame(nullptr, wxID_ANY, "parent"); }
    // The frame is only scheduled for deletion by Destroy; the idle processing deletes it before
    // the next test starts.
    void TearDown() override {
        frame->Destroy();
        wxTheApp->ProcessIdle();
    }

    FailUnexpectedDialogs noStrayDialogs;
    wxFrame* frame = nullptr;
};

// The offset is in seconds, while the dialog lists milliseconds: 9.0 here is expected as about
// 9000 there.
SimNtpServer Server(const std::string& name, double offset) {
    SimNtpServer server;
    server.name = name;
    server.offset = offset;
    return server;
}

TEST_F(ReferenceDialogTest, MeasuresEachServerAndDropsTheOneNineSecondsOff) {
    // Declared before the dialog, so the servers answer for as long as it exists.
    const BoardSim sim({}, {Server("a", 0.0), Server("b", 0.0), Server("c", 9.0)});
    // Mixes a comma and a blank on purpose: both must separate addresses.
    const std::string servers = sim.NtpAddress("a") + ", " + sim.NtpAddress("b") + " " + sim.NtpAddress("c");
    ReferenceDialog dialog(frame, servers);
    EXPECT_EQ(dialog.ServerField()->GetValue().utf8_string(), servers);
    EXPECT_TRUE(dialog.Warning()->GetLabel().empty());
    dialog.Measure();
    wxListCtrl* list = dialog.ResultList();
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetItemText(0, 1).utf8_string(), sim.NtpAddress("a"));
    EXPECT_EQ(list->GetItemText(0, 5).utf8_string(), "2");
    EXPECT_EQ(list->GetItemText(0, 6).utf8_string(), "ответил; учтён");
    EXPECT_EQ(list->GetItemText(2, 6).utf8_string(), "ответил; отброшен: не согласен с большинством");
    // The half second of tolerance leaves room for delays while measuring.
    EXPECT_NEAR(std::stod(list->GetItemText(2, 2).utf8_string()), 9000, 500);
    // rfind from position 0 tests for a prefix; what follows depends on the computer's clock.
    EXPECT_EQ(dialog.ReferenceText()->GetLabel().utf8_string().rfind("Эталон: 2 из 3 серверов; часы компьютера ", 0), 0u)
        << dialog.ReferenceText()->GetLabel().utf8_string();
}

TEST_F(ReferenceDialogTest, OneOrTwoServersAreWarnedOf) {
    ReferenceDialog dialog(frame, "10.0.0.5");
    EXPECT_NE(dialog.Warning()->GetLabel().utf8_string().find("Один сервер некому перепроверить"), std::string::npos);
    // SetValue sends the text event, as typing does, so the warning must follow the field without
    // Measure being called and without any server being asked.
    dialog.ServerField()->SetValue("10.0.0.5 10.0.0.6");
    EXPECT_NE(dialog.Warning()->GetLabel().utf8_string().find("Два несогласных сервера"), std::string::npos);
    dialog.ServerField()->SetValue("10.0.0.5 10.0.0.6 10.0.0.7");
    EXPECT_TRUE(dialog.Warning()->GetLabel().empty());
}

}  // namespace
