#include "app/interface_language.h"

#include "app/diagnostics.h"

#include <wx/translation.h>

void UseInterfaceLanguage() {
    // Windows draws its own dialogs in its own language; the C library stays in "C". The
    // toolkit's Russian catalogue is a resource of the program (catalogue.rc), so it travels
    // with horolan.exe.
    auto* translations = new wxTranslations;
    translations->SetLoader(new wxResourceTranslationsLoader);
    translations->SetLanguage(wxLANGUAGE_RUSSIAN);
    if (!translations->AddStdCatalog())
        WriteDiagnosticLine("horolan: the toolkit's Russian catalogue could not be loaded from the program's "
                            "resources: the toolkit's own buttons stay in English\n");
    wxTranslations::Set(translations);
}
