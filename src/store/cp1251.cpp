/*
 * Converts text between single-byte Windows-1251 and UTF-8 by way of Unicode code points, with one
 * table serving both directions. Towards UTF-8, a high byte indexes the table and the value found
 * is encoded. Towards Windows-1251, a UTF-8 sequence is decoded and checked, then the table is
 * searched for its code point. The strict and the replacing conversion share those two steps and
 * differ only in how they treat a failure.
 */
#include "store/cp1251.h"

#include <cstdint>
#include <stdexcept>

namespace {

// Unicode code points of the bytes 0x80..0xFF; 0 marks the one unassigned byte (0x98).
constexpr std::uint16_t kHighHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Stops at three-byte sequences, which is enough for the 16-bit table values and U+FFFD. For
// example, 0x0410 becomes 0xD0 0x90.
void AppendUtf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int Cp1251ByteOf(std::uint32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    // This run maps straight onto 0xC0..0xFF (0x0430 gives 0xE0), so the search below needs just
    // the first 64 table entries.
    if (cp >= 0x0410 && cp <= 0x044F) return static_cast<int>(cp - 0x0410 + 0xC0);  // А..я
    for (int i = 0; i < 64; ++i) {
        if (kHighHalf[i] == cp && cp != 0) return 0x80 + i;
    }
    return -1;
}

// Decodes one UTF-8 sequence at `pos`; returns false for an invalid one.
bool NextCodePoint(std::string_view s, std::size_t& pos, std::uint32_t& cp) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    int extra;
    if (lead < 0x80) { cp = lead; extra = 0; }
    else if (lead >= 0xC2 && lead <= 0xDF) { cp = lead & 0x1F; extra = 1; }
    else if (lead >= 0xE0 && lead <= 0xEF) { cp = lead & 0x0F; extra = 2; }
    else if (lead >= 0xF0 && lead <= 0xF4) { cp = lead & 0x07; extra = 3; }
    else return false;
    // `pos + extra` is the index of the sequence's last byte, so a sequence cut off by the end of
    // the text is refused before the loop reads past it.
    if (pos + extra >= s.size()) return false;
    for (int i = 1; i <= extra; ++i) {
        const unsigned char c = byte(pos + i);
        if ((c & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Refuses overlong forms: E0 80 80 passes the lead and continuation checks but decodes to 0,
    // below the 0x800 that three bytes must reach.
    static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    // `pos` moves only on success; after a failure the caller must advance it or stop.
    pos += extra + 1;
    return true;
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view cp1251) {
    std::string out;
    out.reserve(cp1251.size() * 2);
    for (const char ch : cp1251) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80) {
            out += ch;
        } else {
            const std::uint16_t cp = kHighHalf[byte - 0x80];
            // Byte 0x98 becomes U+FFFD, which has no table entry, so Utf8ToCp1251 refuses to
            // convert it back.
            AppendUtf8(cp != 0 ? cp : 0xFFFD, out);
        }
    }
    return out;
}

bool Utf8ToCp1251(std::string_view utf8, std::string& out) {
    out.clear();
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        std::uint32_t cp;
        if (!NextCodePoint(utf8, pos, cp)) return false;
        const int byte = Cp1251ByteOf(cp);
        if (byte < 0) return false;
        out += static_cast<char>(byte);
    }
    return true;
}

std::string Utf8ToCp1251Replacing(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        std::uint32_t cp;
        if (!NextCodePoint(utf8, pos, cp)) {
            out += '?';
            // Skipping a single byte lets decoding resume at the next valid lead byte. A truncated
            // E2 82 therefore yields two question marks, while a valid but unmappable character
            // yields one.
            ++pos;
            continue;
        }
        const int byte = Cp1251ByteOf(cp);
        out += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return out;
}

std::string Cp1251(std::string_view utf8Literal) {
    std::string out;
    if (!Utf8ToCp1251(utf8Literal, out)) throw std::logic_error("fixed text without a Windows-1251 form");
    return out;
}
