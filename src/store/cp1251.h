#pragma once
// The one conversion between Windows-1251 (records, files, log stream) and UTF-8.

#include <string>
#include <string_view>

std::string Cp1251ToUtf8(std::string_view cp1251);

// Converts UTF-8 to Windows-1251. Returns false (and leaves `out` partly filled) when the text
// holds a character without a Windows-1251 form or is not valid UTF-8.
bool Utf8ToCp1251(std::string_view utf8, std::string& out);

// For texts from outside the program (paths, the system's error texts) on their way into the
// log: UTF-8 whose characters without a Windows-1251 form, and bytes that are not UTF-8, become "?".
std::string Utf8ToCp1251Replacing(std::string_view utf8);

// For the program's own fixed texts, which are written as UTF-8 literals and all convertible.
std::string Cp1251(std::string_view utf8Literal);
