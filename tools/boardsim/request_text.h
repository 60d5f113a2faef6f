#pragma once
// The text of a request as a board reads it: Windows-1251 bytes turned into UTF-8 by the
// system's iconv, not by the program's own conversion, so that a fault in the program's
// conversion shows in what the simulated boards receive.

#include <optional>
#include <string>

// Empty when the bytes are not Windows-1251 text (0x98 is no character of it).
std::optional<std::string> RequestTextToUtf8(const std::string& cp1251);
