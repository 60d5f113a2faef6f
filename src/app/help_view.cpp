#include "app/help_view.h"

#include <wx/frame.h>
#include <wx/webview.h>

extern "C" void HorolanCreateHelpView(wxFrame* frame, const wxString& url) {
    wxWebView::New(frame, wxID_ANY, url);
}
