// Windows: the icon is the program's resource "horolan" (app/horolan.rc), which Explorer, the
// taskbar and the installer's shortcut show too. A toolkit window has no icon until it is given
// one, so an event filter gives it to each top-level window, frame or dialog, as it is created.
// The system's own message boxes carry no icon in their caption on Windows.
#include "app/program_icon.h"

#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/iconbndl.h>
#include <wx/toplevel.h>

namespace {

class IconForEveryWindow : public wxEventFilter {
public:
    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() == wxEVT_CREATE) {
            auto* window = wxDynamicCast(event.GetEventObject(), wxTopLevelWindow);
            if (window && window->GetIcons().IsEmpty()) window->SetIcons(icons_);
        }
        return Event_Skip;
    }

private:
    const wxIconBundle icons_{wxS("horolan"), nullptr};
};

}  // namespace

void UseProgramIcon() {
    // Never removed nor destroyed: it serves every window until the program ends.
    wxEvtHandler::AddFilter(new IconForEveryWindow);
}
