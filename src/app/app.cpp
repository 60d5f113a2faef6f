#include "app/app.h"

#include "app/main_frame.h"
#include "app/unattended.h"

std::optional<int> App::unattendedStatus;

bool App::OnInit() {
    auto* frame = new MainFrame();
    frame->LoadSettings();
    frame->SetSize(800, 600);
    frame->Centre(wxBOTH);
    frame->Show(true);
    if (argc < 2) return true;
    unattendedStatus = UnattendedExitStatus(frame->RunUnattended());
    return false;
}
