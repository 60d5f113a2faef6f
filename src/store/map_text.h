#pragma once
// UTF-8 text of a map file in Windows-1251, through Boost.Locale: what has no Windows-1251 form,
// and invalid UTF-8, is dropped. Boost.Locale brings ICU along, several megabytes of libraries,
// so the program itself loads this conversion from the module horolan-maptext only when it
// meets a UTF-8 map; tests and tools link it directly.

#include <cstddef>
#include <string>
#include <string_view>

std::string MapTextFromUtf8(std::string_view utf8);

extern "C" {
// MapTextFromUtf8 as the module exports it.
void HorolanMapTextFromUtf8(const char* utf8, std::size_t size, std::string* out);
}
using MapTextFromUtf8Function = void (*)(const char* utf8, std::size_t size, std::string* out);
inline constexpr const char* kMapTextFunctionName = "HorolanMapTextFromUtf8";
inline constexpr const char* kMapTextModuleName = "horolan-maptext";
