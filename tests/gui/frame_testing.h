#pragma once
// A main window opened as the program opens it, on a program directory of its own in a
// temporary folder (board list, settings and password key all stay inside it).

#include "add_node_dlg_testing.h"
#include "app/app.h"
#include "app/log_pane.h"
#include "app/main_frame.h"
#include "support/clock_note.h"
#include "store/program_directory.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstdlib>
#include <string>

class MainFrameFixture : public testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        OverrideProgramDirectory(dir.path());
    }
    void TearDown() override {
        if (frame) frame->Destroy();
        wxTheApp->ProcessIdle();
        OverrideProgramDirectory("");
    }

    // The window as the program opens it, without the start's reports in the log pane.
    MainFrame* OpenFrame() {
        frame = OpenMainFrame(false);
        // Under a window manager the window appears, at its size, once the manager has framed it.
        for (int i = 0; i < 200 && !(frame->IsShownOnScreen() && frame->GetSize() == wxSize(800, 600)); ++i) {
            wxYield();
            wxMilliSleep(10);
        }
        wxYield();
        return frame;
    }

    // The log pane's text, without the machine's note on its clock (support/clock_note.h).
    std::string LogText() const { return WithoutClockNote(frame->logText->GetValue().utf8_string()); }

    TempDir dir;
    MainFrame* frame = nullptr;
    wxCommandEvent command;
    FailUnexpectedDialogs unexpectedDialogs;
};
