#include "store/map_text.h"

#include <boost/locale/encoding.hpp>
#include <boost/locale/generator.hpp>
#include <boost/version.hpp>

#include <algorithm>
#include <locale>

namespace {

// The library's conversion takes time growing with the square of the text's length, so long
// texts go in pieces: cut after an LF, or else before a character's first byte.
constexpr std::size_t kPieceSize = 256;

std::size_t AsciiLength(std::string_view text) {
    std::size_t length = 0;
    while (length < text.size() && static_cast<unsigned char>(text[length]) < 0x80) ++length;
    return length;
}

bool IsAscii(std::string_view text) { return AsciiLength(text) == text.size(); }

bool IsContinuationByte(char ch) { return (static_cast<unsigned char>(ch) & 0xC0) == 0x80; }

const std::locale& Cp1251Locale() {
    static const std::locale locale = [] {
        boost::locale::generator generator;
        // Only the encoding is needed; generating the other facets costs far more time.
#if BOOST_VERSION >= 108100
        generator.categories(boost::locale::category_t::codepage | boost::locale::category_t::information);
#else
        generator.categories(boost::locale::codepage_facet | boost::locale::information_facet);
#endif
        return generator("ru_RU.CP1251");
    }();
    return locale;
}

std::string ConvertPiece(std::string_view piece) {
    if (IsAscii(piece)) return std::string(piece);
    try {
        return boost::locale::conv::from_utf<char>(piece.data(), piece.data() + piece.size(), Cp1251Locale(),
                                                   boost::locale::conv::skip);
    } catch (const std::exception&) {
        // Whatever the converter refuses is dropped, as the characters it skips are.
        std::string ascii;
        for (const char ch : piece) {
            if (static_cast<unsigned char>(ch) < 0x80) ascii += ch;
        }
        return ascii;
    }
}

}  // namespace

std::string MapTextFromUtf8(std::string_view text) {
    if (IsAscii(text)) return std::string(text);   // the same in both encodings
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = std::min(pos + kPieceSize, text.size());
        if (end < text.size()) {
            const std::size_t lineEnd = text.substr(pos, end - pos).rfind('\n');
            if (lineEnd != std::string_view::npos) {
                end = pos + lineEnd + 1;
            } else {
                std::size_t cut = end;
                while (cut > pos && end - cut < 4 && IsContinuationByte(text[cut])) --cut;
                if (cut > pos) end = cut;
            }
        }
        out += ConvertPiece(text.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

void HorolanMapTextFromUtf8(const char* utf8, std::size_t size, std::string* out) {
    *out = MapTextFromUtf8(std::string_view(utf8, size));
}
