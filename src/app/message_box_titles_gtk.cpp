// GTK: the toolkit builds a GtkMessageDialog only inside ShowModal, so the width is set by a hook
// on the realisation of every GtkMessageDialog: realised, the box has its title but is not yet
// mapped, and GTK applies the new width before the window manager first sees the window.
#include "app/message_box_titles.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace {

// Title bars commonly set the title in bold beside an icon and three buttons (minimise,
// maximise, close), each about as wide as the bar is high, a little more than a line of text:
// six lines' heights hold them with their gaps and the title's margins.
constexpr int kFrameButtonsInLines = 6;

int TitleFrameWidth(GtkWidget* window, const char* title) {
    PangoLayout* layout = gtk_widget_create_pango_layout(window, title);
    PangoAttrList* bold = pango_attr_list_new();
    pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    pango_layout_set_attributes(layout, bold);
    pango_attr_list_unref(bold);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    return width + kFrameButtonsInLines * height;
}

gboolean WidenToTitle(GSignalInvocationHint*, guint, const GValue* parameters, gpointer) {
    GObject* realised = static_cast<GObject*>(g_value_get_object(&parameters[0]));
    if (!GTK_IS_MESSAGE_DIALOG(realised)) return TRUE;
    GtkWidget* box = GTK_WIDGET(realised);
    const char* title = gtk_window_get_title(GTK_WINDOW(box));
    if (!title || !*title) return TRUE;
    int width = -1;
    int height = -1;
    gtk_widget_get_size_request(box, &width, &height);
    gtk_widget_set_size_request(box, std::max(width, TitleFrameWidth(box, title)), height);
    // Kept for every later message box.
    return TRUE;
}

}  // namespace

void WidenMessageBoxesToTheirTitles() {
    g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, WidenToTitle, nullptr, nullptr);
}
