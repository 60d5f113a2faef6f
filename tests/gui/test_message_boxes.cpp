// Message boxes as a window manager frames them: the frame is wide enough for the whole title
// beside its icon and buttons. Run under a window manager only: without one there is no frame.

#include "app/message_box_titles.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>

namespace {

// What the open message box looked like once the window manager had framed it.
struct FramedBox {
    bool framed = false;
    int frameWidth = 0;
    int titleBarHeight = 0;
    int titleWidth = 0;  // the title's text, bold as title bars set it, in the box's font
};

GtkWidget* OpenMessageBox() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* each = windows; each; each = each->next) {
        if (GTK_IS_MESSAGE_DIALOG(each->data) && gtk_widget_get_mapped(GTK_WIDGET(each->data)))
            found = GTK_WIDGET(each->data);
    }
    g_list_free(windows);
    return found;
}

int BoldTextWidth(GtkWidget* widget, const char* text) {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, text);
    PangoAttrList* bold = pango_attr_list_new();
    pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    pango_layout_set_attributes(layout, bold);
    pango_attr_list_unref(bold);
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    g_object_unref(layout);
    return width;
}

// Polled while the box runs: measures the box once it is framed and closes it, or closes it
// unmeasured after ten seconds.
gboolean MeasureAndClose(gpointer data) {
    static int polls = 0;
    auto* shown = static_cast<FramedBox*>(data);
    GtkWidget* box = OpenMessageBox();
    if (!box) return G_SOURCE_CONTINUE;
    GdkWindow* window = gtk_widget_get_window(box);
    GdkRectangle frame;
    gdk_window_get_frame_extents(window, &frame);
    const int titleBar = frame.height - gdk_window_get_height(window);
    if (titleBar <= 0 && ++polls < 200) return G_SOURCE_CONTINUE;
    polls = 0;
    shown->framed = titleBar > 0;
    shown->frameWidth = frame.width;
    shown->titleBarHeight = titleBar;
    shown->titleWidth = BoldTextWidth(box, gtk_window_get_title(GTK_WINDOW(box)));
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
}

}  // namespace

TEST(MessageBoxes, AreWideEnoughForTheirWholeTitle) {
    WidenMessageBoxesToTheirTitles();
    auto* parent = new wxFrame(nullptr, wxID_ANY, "Horolan", wxDefaultPosition, wxSize(800, 600));
    parent->Show();
    // The main window's boxes whose text is shorter than their title.
    const struct { const char* message; const char* title; long style; } boxes[] = {
        {"Удалить узел?", "Удаление узла", wxOK | wxCANCEL | wxCANCEL_DEFAULT},
        {"Удалить задачу?", "Сброс настроек", wxOK | wxCANCEL},
        {"Версия программы: 1.0", "О программе", wxOK | wxCENTRE},
    };
    for (const auto& each : boxes) {
        SCOPED_TRACE(each.title);
        FramedBox shown;
        g_timeout_add(50, MeasureAndClose, &shown);
        wxMessageDialog box(parent, wxString::FromUTF8(each.message), wxString::FromUTF8(each.title), each.style);
        EXPECT_EQ(box.ShowModal(), wxID_CANCEL);
        ASSERT_TRUE(shown.framed) << "the box was never framed: no window manager?";
        // Beside the title the bar holds an icon and three buttons, each as wide as the bar is
        // high.
        EXPECT_GE(shown.frameWidth, shown.titleWidth + 4 * shown.titleBarHeight)
            << "title " << shown.titleWidth << ", bar " << shown.titleBarHeight;
    }
    parent->Destroy();
}
