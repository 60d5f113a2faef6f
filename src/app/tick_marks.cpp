/*
 * On GTK, adds a style sheet to the default screen that draws checked and indeterminate marks from
 * PNG files among GTK's own resources. It does so only at a display scale of 1 and under a theme
 * whose name starts with one of two built-in names. Builds without GTK get an empty function.
 */
#include "app/tick_marks.h"

#ifdef __WXGTK__
#include <gtk/gtk.h>

#include <string>

namespace {

// The built-in theme whose assets hold the bitmaps, or empty for any other theme.
std::string BuiltInThemeAssets() {
    gchar* name = nullptr;
    // g_object_get hands over a copy of the string, which is freed here once copied again.
    g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
    const std::string theme = name ? name : "";
    g_free(name);
    for (const char* builtIn : {"Adwaita", "HighContrast"}) {
        // A prefix match: "Adwaita-dark" takes its images from the Adwaita folder.
        if (theme.rfind(builtIn, 0) == 0) return std::string("resource:///org/gtk/libgtk/theme/") + builtIn + "/assets/";
    }
    return "";
}

int DisplayScale() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // A display may name no primary monitor; its first one then decides.
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    return monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
}

}  // namespace

void UseBitmapTickMarks() {
    if (!gtk_settings_get_default() || DisplayScale() != 1) return;
    const std::string assets = BuiltInThemeAssets();
    if (assets.empty()) return;
    const std::string css =
        "check:checked { -gtk-icon-source: -gtk-recolor(url(\"" + assets + "check-symbolic.symbolic.png\")); }\n"
        "check:indeterminate { -gtk-icon-source: -gtk-recolor(url(\"" + assets + "dash-symbolic.symbolic.png\")); }\n";
    GtkCssProvider* provider = gtk_css_provider_new();
    if (gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr)) {
        // Application priority outranks the theme's own rules. The screen takes its own reference,
        // so ours is dropped below in either case.
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    g_object_unref(provider);
}
#else
void UseBitmapTickMarks() {}
#endif
