#pragma once
// Where record text (Windows-1251 bytes) and paths (native bytes) meet the toolkit's wxString.

#include <wx/string.h>

#include <string>

wxString FromRecord(const std::string& cp1251);
// Converts typed text to Windows-1251. Returns false when the text holds a character that has
// no Windows-1251 form; `out` is then left empty.
bool ToRecord(const wxString& text, std::string& out);

wxString FromPath(const std::string& nativePath);
std::string ToPath(const wxString& path);
