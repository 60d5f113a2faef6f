/*
 * Record text passes between Windows-1251 and wxString by way of UTF-8.
 */
#include "gui/record_text.h"

#include "store/cp1251.h"

wxString FromRecord(const std::string& cp1251) {
    return wxString::FromUTF8(Cp1251ToUtf8(cp1251));
}

bool ToRecord(const wxString& text, std::string& out) {
    // Named so that the bytes outlive the string_view borrowing them.
    const wxScopedCharBuffer utf8 = text.utf8_str();
    if (Utf8ToCp1251(std::string_view(utf8.data(), utf8.length()), out)) return true;
    out.clear();
    return false;
}
