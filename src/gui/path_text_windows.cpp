// Paths are UTF-8 in the program on Windows (see store/program_directory.h), never the ANSI
// code page, which has no form for most letters of other scripts.
#include "gui/record_text.h"

wxString FromPath(const std::string& nativePath) {
    return wxString::FromUTF8(nativePath.data(), nativePath.size());
}

std::string ToPath(const wxString& path) {
    const wxScopedCharBuffer utf8 = path.utf8_str();
    return std::string(utf8.data(), utf8.length());
}
