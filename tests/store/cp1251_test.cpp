/*
 * Checks the conversion between Windows-1251 and UTF-8 in both directions, and how each converter
 * treats what it cannot express: a replacement character, a false result, an exception or a
 * question mark.
 */
#include "store/cp1251.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

TEST(Cp1251, EveryAssignedByteSurvivesTheRoundTrip) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) {
        // Windows-1251 leaves only 0x98 unassigned, so 255 of the 256 bytes can make the round
        // trip. The zero byte is one of them, so conversion must go by length and not stop at a
        // terminator.
        if (byte != 0x98) all += static_cast<char>(byte);
    }
    ASSERT_EQ(all.size(), 255u);
    std::string back;
    ASSERT_TRUE(Utf8ToCp1251(Cp1251ToUtf8(all), back));
    EXPECT_EQ(back, all);
}

TEST(Cp1251, KnownLettersMapBothWays) {
    struct Case { const char* utf8; const char* cp1251; };
    const Case cases[] = {
        {"А", "\xC0"}, {"я", "\xFF"}, {"Ё", "\xA8"}, {"ё", "\xB8"},
        {"№", "\xB9"}, {"€", "\x88"}, {"Ђ", "\x80"}, {"\xC2\xA0", "\xA0"},
        {"Шкаф А", "\xD8\xEA\xE0\xF4 \xC0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        std::string out;
        ASSERT_TRUE(Utf8ToCp1251(c.utf8, out));
        EXPECT_EQ(out, c.cp1251);
        EXPECT_EQ(Cp1251ToUtf8(c.cp1251), c.utf8);
    }
}

TEST(Cp1251, UnassignedByteBecomesReplacementCharacter) {
    // EF BF BD is U+FFFD in UTF-8; the letters on both sides must survive.
    EXPECT_EQ(Cp1251ToUtf8("a\x98z"), "a\xEF\xBF\xBDz");
}

TEST(Cp1251, RefusesTextWithoutAWindows1251Form) {
    // The first row is valid UTF-8 without a place in the code page. The last row is malformed:
    // stray or cut sequences, the overlong C0 AF, the surrogate ED A0 80, and F4 90 80 80, which
    // lies above U+10FFFF.
    const char* cases[] = {
        "★", "中", "\xF0\x9F\x98\x80", "é",
        "\xEF\xBF\xBD",                  // the replacement character has no byte either
        "\xFF", "\x80", "\xC3", "a\xC3(", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        std::string out;
        EXPECT_FALSE(Utf8ToCp1251(text, out));
        EXPECT_THROW(Cp1251(text), std::logic_error);
    }
}

TEST(Cp1251, FixedTextsConvert) {
    EXPECT_EQ(Cp1251("Добавленные узлы"),
              "\xC4\xEE\xE1\xE0\xE2\xEB\xE5\xED\xED\xFB\xE5 \xF3\xE7\xEB\xFB");
    EXPECT_EQ(Cp1251(""), "");
}

// Paths and system texts on their way into the log keep every character that has a form.
TEST(Cp1251, OutsideTextsKeepWhatConvertsAndMarkTheRest) {
    const struct {
        const char* utf8;
        const char* cp1251;
    } cases[] = {
        {"/home/Пётр/data.ini", "/home/\xCF\xB8\xF2\xF0/data.ini"},
        {"C:\\数据\\data.ini", "C:\\??\\data.ini"},
        {"a\xFF" "b\xC3", "a?b?"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToCp1251Replacing(c.utf8), c.cp1251) << c.utf8;
}
