// The help window's page view on Linux: WebKitGTK with an ephemeral context of its own. The
// toolkit's web view takes WebKit's default context, which keeps its storage (HSTS list, media
// keys, local storage) in $XDG_DATA_HOME/<program name>: the program's own data folder. The help
// page needs none of it, so nothing of it is kept anywhere.

#include "app/help_view.h"

#include <webkit2/webkit2.h>
#include <wx/frame.h>
#include <wx/nativewin.h>

extern "C" bool HorolanCreateHelpView(wxFrame* frame, const wxString& url) {
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    GtkWidget* view = webkit_web_view_new_with_context(context);
    // The view holds the context from here on.
    g_object_unref(context);
    if (!view) return false;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.utf8_str());
    gtk_widget_show(view);
    // The frame's only child fills it; the view goes with the frame.
    new wxNativeWindow(frame, wxID_ANY, view);
    return true;
}
