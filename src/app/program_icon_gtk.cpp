// GTK: the icon's PNG sizes are built into the program (generated/program_icon_data.h) and made
// GTK's default icon, which every window without one of its own shows, the toolkit's dialogs and
// GTK's own message and file dialogs alike.
#include "app/program_icon.h"

#include "program_icon_data.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

namespace {

GdkPixbuf* DecodePng(const unsigned char* data, std::size_t size) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, data, size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf) g_object_ref(pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}

}  // namespace

void UseProgramIcon() {
    GList* icons = nullptr;
    for (const ProgramIconImage& image : kProgramIconImages) {
        if (GdkPixbuf* pixbuf = DecodePng(image.data, image.size)) icons = g_list_append(icons, pixbuf);
    }
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}
