/*
 * Builds the page view through wxWebView::New, turning a null result into false.
 */
#include "app/help_view.h"

#include <wx/frame.h>
#include <wx/webview.h>

extern "C" bool HorolanCreateHelpView(wxFrame* frame, const wxString& url) {
    return wxWebView::New(frame, wxID_ANY, url) != nullptr;
}
