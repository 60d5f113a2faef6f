#include "app/interface_language.h"

#include "app/diagnostics.h"

#include <gtk/gtk.h>
#include <wx/stockitem.h>
#include <wx/translation.h>

#include <clocale>
#include <map>
#include <string>

namespace {

// Set while the platform's file chooser gets its buttons: they take the platform's words.
bool platformWords = false;

// GTK's own translation of a stock label, as GTK looks it up for the user's language.
const char* PlatformStockLabel(const char* label) {
    return g_dpgettext2("gtk30", "Stock label", label);
}

// A label of the toolkit ("&Отмена") with GTK's mnemonic mark ("_Отмена").
std::string GtkLabel(const wxString& label) {
    std::string gtkLabel;
    const std::string text = label.utf8_string();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') gtkLabel += "__";
        else if (text[i] != '&') gtkLabel += text[i];
        else if (i + 1 < text.size() && text[i + 1] == '&') gtkLabel += text[++i];
        else gtkLabel += '_';
    }
    return gtkLabel;
}

// The toolkit's Russian for a GTK stock label such as "_Cancel" ("&Cancel" in the catalogue);
// empty when the catalogue has none.
std::string CatalogueStockLabel(const char* label) {
    wxString key = wxString::FromUTF8(label);
    key.Replace("_", "&");
    const wxString& translated = wxGetTranslation(key);
    return translated == key ? std::string() : GtkLabel(translated);
}

// The toolkit's Russian for the answer buttons GTK puts into its message dialogs itself.
std::string CatalogueAnswerLabel(int response) {
    switch (response) {
    case GTK_RESPONSE_OK: return GtkLabel(wxGetStockLabel(wxID_OK));
    case GTK_RESPONSE_CANCEL: return GtkLabel(wxGetStockLabel(wxID_CANCEL));
    case GTK_RESPONSE_YES: return GtkLabel(wxGetStockLabel(wxID_YES));
    case GTK_RESPONSE_NO: return GtkLabel(wxGetStockLabel(wxID_NO));
    case GTK_RESPONSE_CLOSE: return GtkLabel(wxGetStockLabel(wxID_CLOSE));
    case GTK_RESPONSE_HELP: return GtkLabel(wxGetStockLabel(wxID_HELP));
    default: return std::string();
    }
}

// GTK draws the toolkit's standard buttons (the progress dialog's and the auto-start dialog's
// Cancel) from its stock items, in the user's language: they take the toolkit's Russian
// instead, as the rest of the program's windows.
gchar* TranslateStockLabel(const gchar* label, gpointer) {
    if (!platformWords) {
        // GTK keeps the returned text only while it makes the button's label: one copy each.
        static std::map<std::string, std::string> russian;
        auto found = russian.find(label);
        if (found == russian.end()) found = russian.emplace(label, CatalogueStockLabel(label)).first;
        if (!found->second.empty()) return const_cast<gchar*>(found->second.c_str());
    }
    return const_cast<gchar*>(PlatformStockLabel(label));
}

// Labels a button again as it joins a dialog: the platform's file chooser keeps the platform's
// words throughout; the message boxes, whose answer buttons GTK makes itself, take the toolkit's
// Russian as the rest of the program.
gboolean RelabelDialogButton(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    if (!GTK_IS_BUTTON(widget)) return TRUE;
    GtkButton* button = GTK_BUTTON(widget);
    GtkWidget* dialog = gtk_widget_get_toplevel(widget);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (GTK_IS_FILE_CHOOSER_DIALOG(dialog) && gtk_button_get_use_stock(button)) {
        platformWords = true;
        gtk_button_set_use_stock(button, FALSE);
        gtk_button_set_use_stock(button, TRUE);
        platformWords = false;
    } else if (GTK_IS_MESSAGE_DIALOG(dialog)) {
        const std::string label = CatalogueAnswerLabel(gtk_dialog_get_response_for_widget(GTK_DIALOG(dialog), widget));
        if (!label.empty()) {
            gtk_button_set_use_stock(button, FALSE);
            gtk_button_set_label(button, label.c_str());
        }
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    return TRUE;
}

void UseCatalogueForToolkitButtons() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    // A first look-up makes GTK register its own translation, which this one then replaces.
    GtkStockItem item;
    gtk_stock_lookup("gtk-ok", &item);
    gtk_stock_set_translate_func("gtk30", TranslateStockLabel, nullptr, nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_add_emission_hook(g_signal_lookup("parent-set", GTK_TYPE_WIDGET), 0, RelabelDialogButton,
                               nullptr, nullptr);
}

}  // namespace

void UseInterfaceLanguage() {
    // The user's locale for GTK's translations and formats; the toolkit leaves the C library in
    // "C" at start. Numbers stay in the C form (a point before decimals) for every text the
    // program makes.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");

    auto* translations = new wxTranslations;
    translations->SetLanguage(wxLANGUAGE_RUSSIAN);
    // The catalogue comes with the toolkit's language package (a dependency of the program's
    // package): without it the buttons the toolkit and GTK draw stay in English. The program
    // goes on, and says why on standard error.
    if (!translations->AddStdCatalog()) {
        WriteDiagnosticLine("horolan: the toolkit's Russian catalogue (wxstd-3.2.mo, package wx3.2-i18n) could not "
                            "be loaded: the toolkit's own buttons stay in English\n");
    }
    wxTranslations::Set(translations);

    UseCatalogueForToolkitButtons();
}
