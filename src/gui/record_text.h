#pragma once
// The one place where text meets the toolkit's wxString: record text (Windows-1251 bytes),
// native paths and the program's fixed texts (UTF-8 literals in the source).

#include <wx/string.h>

#include <string>

// A fixed text of the program, written in the source as a UTF-8 literal.
inline wxString FromUtf8(const char* utf8) { return wxString::FromUTF8(utf8); }
// A text made from such literals (the run history's texts).
inline wxString FromUtf8(const std::string& utf8) { return wxString::FromUTF8(utf8); }

wxString FromRecord(const std::string& cp1251);
// Converts typed text to Windows-1251. Returns false when the text holds a character that has
// no Windows-1251 form; `out` is then left empty.
bool ToRecord(const wxString& text, std::string& out);

// Paths: the system's bytes on Linux, UTF-8 on Windows (one file per platform).
wxString FromPath(const std::string& nativePath);
std::string ToPath(const wxString& path);
