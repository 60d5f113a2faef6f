/*
 * Checks how a map file becomes a NodeList and how an import turns it into a node file. Read feeds
 * a string to ReadMap, and FixtureList builds the expected list through Cp1251, because converted
 * text is held in Windows-1251 while this source is UTF-8. The ReadMap tests work on strings and
 * fixture maps; the ImportMapFile tests go on to the node file in a temporary folder, failures
 * included.
 */
#include "store/cp1251.h"
#include "store/file_error.h"
#include "store/map_import.h"
#include "store/map_text.h"
#include "store/node_file.h"
#include "store/password_protection.h"
#include "support/crlf_lines.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const std::string kDataDir = HOROLAN_TEST_DATA;

// An empty result means ReadMap gave up, so tests assert it before looking inside. The converter
// is passed for Windows-1251 maps too; the content decides whether it is used.
std::optional<MapReadResult> Read(const std::string& content) {
    std::istringstream in(content);
    return ReadMap(in, MapTextFromUtf8);
}

NodeParams Board(const std::string& ip, const char* name, const char* login, const char* password) {
    return NodeParams{ip, Cp1251(name), Cp1251(login), Cp1251(password), "", "", ""};
}

GroupParams Group(const char* name, std::vector<NodeParams> nodes = {}) {
    return GroupParams{Cp1251(name), std::move(nodes)};
}

// What both fixture maps hold; the ip of the ninth device is not converted, so it differs.
NodeList FixtureList(const std::string& ninthIp) {
    return NodeList{{
        Group("Подстанция 1", {Board("192.168.0.10", "Шкаф А", "admin", "пароль1"),
                               Board("192.168.0.14", "Второй", "оператор", "€uro")}),
        Group("X", {Board("10.0.0.1", "Шлюз", "root", ""), Board(ninthIp, "Девятый", "root", "9")}),
        Group("= Группа", {Board("192.168.0.10", "Тот же IP", "admin", "y")}),
        Group("Подстанция 1"),
        Group("Пустая"),
    }};
}

}  // namespace

TEST(KeyValue, TakesTextTwoCharactersAfterTheFirstBracket) {
    struct Case { std::string line; std::string value; };
    // The value starts two characters after the first ], which skips ] and =. In "Name[1] = Group"
    // the ] is at index 6, so the value is the text from index 8, "= Group". Without a bracket the
    // start is index 1, and a start at or past the end gives an empty value.
    const Case cases[] = {
        {"Name[3]=" + Cp1251("Подстанция 1"), Cp1251("Подстанция 1")},
        {"Name[1] = Group", "= Group"},
        {"IP[1]=10.0.0.1 ", "10.0.0.1 "},
        {"A]]=b", "=b"},
        {"Name[1]=", ""},
        {"Name[1]", ""},
        {"]", ""},
        {"no bracket", "o bracket"},
        {"x", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Shows that out is overwritten even when KeyValue returns false, as it does for an empty
        // value.
        std::string out = "stale";
        EXPECT_EQ(KeyValue(c.line, out), !c.value.empty());
        EXPECT_EQ(out, c.value);
    }
}

TEST(ReadMap, Windows1251Map) {
    const auto result = Read(ReadWholeFile(kDataDir + "/map_cp1251.ini"));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->duplicateMet);
    EXPECT_EQ(result->list, FixtureList(Cp1251("адрес")));
}

TEST(ReadMap, Utf8MapIsConvertedExceptIpAndFlagLines) {
    const auto result = Read(ReadWholeFile(kDataDir + "/map_utf8.ini"));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->duplicateMet);
    EXPECT_EQ(result->list, FixtureList("адрес"));
}

TEST(ReadMap, Utf8OnlyWithTheExactEncodingBlock) {
    const std::string utf8 = ReadWholeFile(kDataDir + "/map_utf8.ini");
    const std::string header = "[Common]\nVersion=3\nencode=utf8\n[AreaNodes]\n";
    ASSERT_EQ(utf8.compare(0, header.size(), header), 0);
    const std::string rest = utf8.substr(header.size());
    struct Case { const char* what; std::string content; };
    // Each case spoils the block in one way: bytes in front of it, a space after utf8, or a
    // section between [Common] and encode. A Version line in between, as in the fixture's header,
    // does no harm.
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + utf8},
        {"trailing space", "[Common]\nencode=utf8 \n[AreaNodes]\n" + rest},
        {"after the areas", "[Common]\n[AreaNodes]\nencode=utf8\n" + rest},
        {"not first", "\n[Common]\nencode=utf8\n[AreaNodes]\n" + rest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = Read(c.content);
        ASSERT_TRUE(result);
        // Taken as Windows-1251: the UTF-8 bytes pass unchanged, garbling the names.
        EXPECT_EQ(result->list.groups.at(0).name, "Подстанция 1");
        // The fixture has a star and a lone FF byte in this name. Conversion drops both, which is
        // why FixtureList says "Шкаф А"; here they come through.
        EXPECT_EQ(result->list.groups.at(0).nodes.at(0).name, "Шкаф ★А\xFF");
    }
}

TEST(ReadMap, LongLinesAndLargeMapsConvertWhole) {
    std::string longName;
    // Ж becomes the single byte C6, while ★ does not exist in Windows-1251 and is dropped, so
    // these 1500 bytes shrink to 300.
    for (int i = 0; i < 300; ++i) longName += "Ж★";
    std::string content = "[Common]\nencode=utf8\n[GroupNodes]\nName[1]=" + longName + "\n[DevNodes]\n";
    for (int i = 0; i < 1000; ++i) {
        const std::string n = std::to_string(i);
        content += "IP[" + n + "]=10.0.0." + n + "\nName[" + n + "]=Шкаф " + n + "\nLogin[" + n +
                   "]=admin\nPassword[" + n + "]=пароль\nImport[" + n + "]=1\nParent[" + n + "]=" + longName + "\n";
    }
    const auto result = Read(content);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->list.groups.size(), 1u);
    EXPECT_EQ(result->list.groups[0].name, std::string(300, '\xC6'));
    const auto& nodes = result->list.groups[0].nodes;
    ASSERT_EQ(nodes.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(nodes[i].name, Cp1251("Шкаф ") + std::to_string(i));
        ASSERT_EQ(nodes[i].password, Cp1251("пароль"));
    }
}

TEST(ReadMap, GivesUpOnIncompleteFiles) {
    const std::string devices = "[GroupNodes]\nName[1]=G\n[DevNodes]\n";
    // Both section headers are needed, spelled exactly ("[DevNodes ]" does not count), and a
    // device once begun must reach its password. If the Import line is there but the file ends
    // without a proper Parent line, the whole map fails, not just that board.
    const std::string cases[] = {
        "",
        "[Common]\nencode=utf8\n",
        "[Common]\nVersion=1\n[GroupNodes]\nName[1]=G\n[DevNodes]\nIP[1]=1\nn\nl\np\nImport[1]=1\nParent[1]=G\n",
        "Name[1]=G\n[DevNodes]\n",
        "[GroupNodes]\nName[1]=G\n",
        "[GroupNodes]\nName[1]=G\n[DevNodes ]\n",
        devices + "IP[1]=1",
        devices + "IP[1]=1\nName[1]=n\nLogin[1]=l",
        devices + "IP[1]=1\nName[1]=n\nLogin[1]=l\nPassword[1]=p\nImport[1]=1\nParent",
        devices + "IP[1]=1\nName[1]=n\nLogin[1]=l\nPassword[1]=p\nImport[1]=1\n",
    };
    for (const std::string& content : cases) {
        SCOPED_TRACE(content);
        EXPECT_FALSE(Read(content));
    }
}

TEST(ReadMap, EdgesThatStillImport) {
    const auto group = [](const char* name, std::vector<NodeParams> nodes = {}) {
        return GroupParams{name, std::move(nodes)};
    };
    const NodeParams board{"1", "n", "l", "p", "", "", ""};
    struct Case { const char* what; std::string content; NodeList expected; };
    // A file ending right after the password succeeds and merely loses the unfinished board. A
    // board whose parent is not among the groups is dropped too. In the last case the search for
    // Parent passes over x and IP[2]=2, so the latter starts no second device.
    const Case cases[] = {
        {"groups section on the first line", "[GroupNodes]\r\nName[1]=G\r\n[DevNodes]\r\n", {{group("G")}}},
        {"no group lines", "[GroupNodes]\n[DevNodes]\nIP[1]=1\nName[1]=n\nLogin[1]=l\nPassword[1]=p\nImport[1]=1\nParent[1]=G\n", {}},
        {"file ends where the flag is due", "[GroupNodes]\nName[1]=G\n[DevNodes]\nIP[1]=1\nName[1]=n\nLogin[1]=l\nPassword[1]=p",
         {{group("G")}}},
        {"parent found several lines later, mixed line ends",
         "[GroupNodes]\nName[1]=G\r\n[DevNodes]\nIP[1]=1\nName[1]=n\nLogin[1]=l\nPassword[1]=p\nImport[1]=1\nx\r\nIP[2]=2\n"
         "Parent[1]=G\r\n",
         {{group("G", {board})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = Read(c.content);
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->duplicateMet);
        EXPECT_EQ(result->list, c.expected);
    }
}

TEST(ReadMap, SurvivesHostileInput) {
    // The fixed seed gives the same 300 inputs on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    const std::string pieces[] = {"[Common]\n", "encode=utf8\n", "[GroupNodes]\n", "[DevNodes]\n", "IP[",
                                  "Name[", "Parent[", "]=", "1\n", "\r\n", "\xD0", "\xFF", "\xE2\x98\x85", "\n"};
    for (int round = 0; round < 300; ++round) {
        std::string content;
        const int count = random() % 60;
        for (int i = 0; i < count; ++i) {
            // About one piece in three is a raw byte; the rest are real fragments, which gives the
            // input a chance to get past the section headers.
            if (random() % 3 == 0) content += static_cast<char>(random() % 256);
            else content += pieces[random() % std::size(pieces)];
        }
        EXPECT_NO_THROW(Read(content));
    }
    const std::string giant(1 << 20, 'I');
    EXPECT_FALSE(Read(giant));
    EXPECT_FALSE(Read("[GroupNodes]\nName[1]=" + giant + "\n[DevNodes]\nIP[" + giant));
    std::string cyrillic;
    // 2^19 letters of two bytes each make a value of 1 MiB that converts to 524288 bytes.
    for (int i = 0; i < (1 << 19); ++i) cyrillic += "Ж";
    const auto big = Read("[Common]\nencode=utf8\n[GroupNodes]\nName[1]=" + cyrillic + "\n[DevNodes]\n");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->list.groups.at(0).name, std::string(1 << 19, '\xC6'));
}

TEST(ImportMapFile, WritesTheNodeFileAndReportsDuplicatesOnce) {
    TempDir dir;
    const std::string nodeFile = dir / "data/data.ini";
    int duplicateCalls = 0;
    ASSERT_TRUE(ImportMapFile(kDataDir + "/map_utf8.ini", nodeFile, [&] { ++duplicateCalls; }, MapTextFromUtf8));
    EXPECT_EQ(duplicateCalls, 1);

    std::vector<std::string> lines = CrLfLines(ReadWholeFile(nodeFile));
    // These are the password lines. A group takes 2 lines and a board 8 with the password fourth,
    // so the first is at 2 + 3 = 5 and the next at 13; the second group starts at 18, which gives
    // 23 and 31. They are revealed because protecting a password gives different text each time.
    for (std::size_t index : {5u, 13u, 23u, 31u, 41u}) lines.at(index) = RevealPassword(lines.at(index));
    std::vector<std::string> expected;
    for (const char* line : {"[GroupNode]", "Подстанция 1",
                             "192.168.0.10", "Шкаф А", "admin", "пароль1", "", "", "", "",
                             "192.168.0.14", "Второй", "оператор", "€uro", "", "", "", "",
                             "[GroupNode]", "X",
                             "10.0.0.1", "Шлюз", "root", "", "", "", "", "",
                             "адрес", "Девятый", "root", "9", "", "", "", "",
                             "[GroupNode]", "= Группа",
                             "192.168.0.10", "Тот же IP", "admin", "y", "", "", "", "",
                             "[GroupNode]", "Подстанция 1",
                             "[GroupNode]", "Пустая"})
        expected.push_back(Cp1251(line));
    expected[28] = "адрес";   // the ip line is never converted
    EXPECT_EQ(lines, expected);
}

TEST(ImportMapFile, GivingUpLeavesTheNodeFileAlone) {
    TempDir dir;
    const std::string nodeFile = dir / "data.ini";
    WriteWholeFile(nodeFile, "old");
    // The map ends before [DevNodes], so ReadMap gives up. A map that does not exist must end the
    // same way: false, no question asked and nothing written.
    WriteWholeFile(dir / "broken.ini", "[GroupNodes]\nName[1]=G\n");
    bool asked = false;
    EXPECT_FALSE(ImportMapFile(dir / "broken.ini", nodeFile, [&] { asked = true; }, MapTextFromUtf8));
    EXPECT_FALSE(ImportMapFile(dir / "missing.ini", nodeFile, [&] { asked = true; }, MapTextFromUtf8));
    EXPECT_FALSE(asked);
    EXPECT_EQ(ReadWholeFile(nodeFile), "old");
}

TEST(ImportMapFile, WriteFailureIsAFileError) {
    TempDir dir;
    WriteWholeFile(dir / "data", "a file in the way");
    try {
        // This map has duplicateMet set, yet the callback is null: the import has to reach the
        // FileError without calling it.
        ImportMapFile(kDataDir + "/map_cp1251.ini", dir / "data/data.ini", nullptr, MapTextFromUtf8);
        FAIL() << "no FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), "create_directory");
    }
}
