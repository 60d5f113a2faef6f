#pragma once
// The help window's page view, in the module horolan-help, loaded on first use.

class wxFrame;
class wxString;

extern "C" {
// Fills `frame` with a web view showing `url`; false when no web view can be created there.
bool HorolanCreateHelpView(wxFrame* frame, const wxString& url);
}
using CreateHelpViewFunction = bool (*)(wxFrame* frame, const wxString& url);
inline constexpr const char* kCreateHelpViewSymbol = "HorolanCreateHelpView";
inline constexpr const char* kHelpModuleName = "horolan-help";
