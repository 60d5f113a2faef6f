#pragma once
// The help window's page view, in the module horolan-help, loaded on first use.

class wxFrame;
class wxString;

extern "C" {
// Fills `frame` with a web view showing `url`.
void HorolanCreateHelpView(wxFrame* frame, const wxString& url);
}
using CreateHelpViewFunction = void (*)(wxFrame* frame, const wxString& url);
inline constexpr const char* kCreateHelpViewSymbol = "HorolanCreateHelpView";
inline constexpr const char* kHelpModuleName = "horolan-help";
