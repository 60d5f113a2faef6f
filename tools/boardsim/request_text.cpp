#include "request_text.h"

#include <iconv.h>

#include <cerrno>

std::optional<std::string> RequestTextToUtf8(const std::string& cp1251) {
    const iconv_t converter = iconv_open("UTF-8", "WINDOWS-1251");
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Every Windows-1251 byte takes at most three UTF-8 bytes.
    std::string utf8(cp1251.size() * 3, '\0');
    char* in = const_cast<char*>(cp1251.data());
    std::size_t inLeft = cp1251.size();
    char* out = utf8.data();
    std::size_t outLeft = utf8.size();
    const bool converted = iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    if (!converted) return std::nullopt;
    utf8.resize(utf8.size() - outLeft);
    return utf8;
}
