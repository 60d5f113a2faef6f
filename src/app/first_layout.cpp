#include "app/first_layout.h"

#include <wx/toplevel.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>

void GiveFirstLayoutRoom(wxTopLevelWindow& window) {
    GtkWidget* widget = window.GetHandle();
    if (!widget || gtk_widget_get_realized(widget)) return;
    // Any allocation but the initial one keeps GTK from laying the window out while the toolkit
    // prepares it, so the toolkit's holding back works as before; only the size differs.
    const wxSize size = window.GetSize();
    GtkAllocation allocation{0, 0, size.x, size.y};
    gtk_widget_set_allocation(widget, &allocation);
}
#else
// Other toolkits show a window at once at its own size.
void GiveFirstLayoutRoom(wxTopLevelWindow&) {}
#endif
