// Paths are the system's own bytes on Linux: converted as the toolkit converts file names.
#include "gui/record_text.h"

wxString FromPath(const std::string& nativePath) {
    return wxString(nativePath.c_str(), *wxConvFileName);
}

std::string ToPath(const wxString& path) {
    const wxCharBuffer native = path.fn_str();
    return native.data() ? std::string(native.data()) : std::string();
}
