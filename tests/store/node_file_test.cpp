/*
 * Pins the node file's byte format and what loading and saving do when something is wrong. The
 * format tests run FormatNodeFile and the stream form of ReadNodeFile in memory. The NodeFile
 * tests point the program directory at a temporary folder, so NodeFilePath, LoadNodeFile and
 * WriteNodeFile work on real files there. Passwords are plain in a NodeList and protected on disk,
 * except lines that could not be opened, which travel through unchanged. Failures surface as
 * FileError, and the tests then check that the old content is still in place.
 */
#include "store/cp1251.h"
#include "store/file_error.h"
#include "store/node_file.h"
#include "store/password_protection.h"
#include "store/program_directory.h"
#include "store_env.h"
#include "support/crlf_lines.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

GroupParams Group(const std::string& name, std::vector<NodeParams> nodes = {}) {
    GroupParams group;
    group.name = name;
    group.nodes = std::move(nodes);
    return group;
}

// Goes through the stream overload, so the format cases need no file.
NodeList Parse(const std::string& content) {
    std::istringstream in(content);
    return ReadNodeFile(in);
}

// A program directory of its own for each test.
class NodeFile : public testing::Test {
protected:
    // Starts without a data folder. WriteNodeFile makes it when needed; tests that write the file
    // by hand must create it first.
    TempDir program;
    void SetUp() override { OverrideProgramDirectory(program.path()); }
    // The override outlives the fixture object. TearDown runs before the members are destroyed, so
    // the override is gone before the folder is.
    void TearDown() override { OverrideProgramDirectory(""); }
};

}  // namespace

TEST(NodeFileFormat, ExactBytesOfASmallList) {
    // Both passwords are empty on purpose: an empty one is stored as an empty line, while any
    // other gives different bytes on each save and could not be compared with a fixed string.
    const NodeList list{{
        Group(Cp1251("Подстанция 1"),
              {NodeParams{"192.168.0.10", Cp1251("Шкаф А"), "admin", "", "05/03/24 14:07:09",
                          "05/03/24 14:07:04", "-00:00:05"},
               NodeParams{"192.168.0.11", Cp1251("Шкаф Б"), " user ", "", "", "", ""}}),
        Group(""),
    }};
    // A board is eight lines: ip, name, login, password, board time, check time, difference and an
    // empty separator. The escapes are the Windows-1251 bytes of the Cyrillic names.
    const std::string expected =
        "[GroupNode]\r\n\xCF\xEE\xE4\xF1\xF2\xE0\xED\xF6\xE8\xFF 1\r\n"
        "192.168.0.10\r\n\xD8\xEA\xE0\xF4 \xC0\r\nadmin\r\n\r\n"
        "05/03/24 14:07:09\r\n05/03/24 14:07:04\r\n-00:00:05\r\n\r\n"
        "192.168.0.11\r\n\xD8\xEA\xE0\xF4 \xC1\r\n user \r\n\r\n\r\n\r\n\r\n\r\n"
        "[GroupNode]\r\n\r\n";
    EXPECT_EQ(FormatNodeFile(list), expected);
    EXPECT_EQ(FormatNodeFile(NodeList()), "");
}

TEST(NodeFileFormat, ReadingFollowsLinePositions) {
    const NodeParams full{"ip", "name", "login", "pw", "bt", "ct", "diff"};
    const NodeParams noTimes{"ip", "name", "login", "pw", "", "", ""};
    struct Case {
        const char* what;
        std::string content;
        NodeList expected;
    };
    const Case cases[] = {
        {"empty file is one nameless group", "", {{Group("")}}},
        {"first line is not looked at", "whatever\r\ng\r\n", {{Group("g")}}},
        {"empty group before another is dropped",
         "[GroupNode]\r\na\r\n[GroupNode]\r\nb\r\nip\r\nname\r\nlogin\r\npw\r\nbt\r\nct\r\ndiff\r\n\r\n",
         {{Group("b", {full})}}},
        {"empty last group is kept",
         "[GroupNode]\r\na\r\nip\r\nname\r\nlogin\r\npw\r\nbt\r\nct\r\ndiff\r\n\r\n[GroupNode]\r\nb\r\n",
         {{Group("a", {full}), Group("b")}}},
        {"file ending after the password line", "[GroupNode]\r\na\r\nip\r\nname\r\nlogin\r\npw\r\n",
         {{Group("a", {noTimes})}}},
        {"missing lines read as empty", "[GroupNode]\r\na\r\nip\r\nname",
         {{Group("a", {NodeParams{"ip", "name", "", "", "", "", ""}})}}},
        {"separator content is ignored",
         "[GroupNode]\r\na\r\nip\r\nname\r\nlogin\r\npw\r\nbt\r\nct\r\ndiff\r\n[GroupNode]\r\n"
         "ip\r\nname\r\nlogin\r\npw\r\nbt\r\nct\r\ndiff\r\n\r\n",
         {{Group("a", {full, full})}}},
        {"header needs the exact bytes",
         "[GroupNode]\r\na\r\n[GroupNode] \r\nname\r\nlogin\r\npw\r\nbt\r\nct\r\ndiff\r\n\r\n",
         {{Group("a", {NodeParams{"[GroupNode] ", "name", "login", "pw", "bt", "ct", "diff"}})}}},
        {"LF ends, stray CR and spaces are kept",
         "[GroupNode]\n a \nip\nna\rme\nlogin \npw\n\n\n\n\n",
         {{Group(" a ", {NodeParams{"ip", "na\rme", "login ", "pw", "", "", ""}})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Parse(c.content), c.expected);
    }
}

TEST_F(NodeFile, SaveAndLoadGiveTheSameList) {
    // The empty group has to come last: reading drops an empty group that another one follows.
    const NodeList list{{
        Group(Cp1251("Подстанция №1"),
              {NodeParams{"192.168.0.10", Cp1251("Шкаф А"), "admin", Cp1251("пароль"),
                          "05/03/24 14:07:09", "05/03/24 14:07:04", Cp1251("-1 дней 02:00:00")},
               NodeParams{"127.0.0.11:8080", " spaced ", "", "", "", "", ""}}),
        Group(Cp1251("Добавленные узлы"), {NodeParams{"10.0.0.1", "x", "root", "p w", "", "", ""}}),
        Group("last and empty"),
    }};
    WriteNodeFile(NodeFilePath(), list);
    EXPECT_EQ(NodeFilePath(), program / "data/data.ini");
    NodeList loaded;
    LoadNodeFile(loaded);
    EXPECT_EQ(loaded, list);

    const std::string bytes = ReadWholeFile(NodeFilePath());
    EXPECT_NE(bytes.find(Cp1251("Шкаф А") + "\r\n"), std::string::npos);  // single bytes, not UTF-8
    // Protected passwords are ASCII base64, which has neither Cyrillic bytes nor spaces, so
    // neither password can turn up in it by chance.
    EXPECT_EQ(bytes.find(Cp1251("пароль")), std::string::npos);
    EXPECT_EQ(bytes.find("p w"), std::string::npos);
}

TEST_F(NodeFile, LoadAppendsAndMissingFileGivesNothing) {
    NodeList list;
    // A missing file is a normal first start and gives no error, unlike a file that exists but
    // cannot be read.
    LoadNodeFile(list);
    EXPECT_TRUE(list.groups.empty());
    EXPECT_TRUE(ReadNodeFile(program / "nowhere.ini").groups.empty());

    fs::create_directory(program / "data");
    WriteWholeFile(NodeFilePath(), "[GroupNode]\r\nb\r\n");
    // This group is empty and another follows, yet it stays: the rule that drops empty groups
    // applies to what is read from the file, not to what the list already holds.
    list.groups.push_back(Group("a"));
    LoadNodeFile(list);
    EXPECT_EQ(list, (NodeList{{Group("a"), Group("b")}}));
}

TEST_F(NodeFile, PlainPasswordsAreReadAndSavedProtected) {
    fs::create_directory(program / "data");
    WriteWholeFile(NodeFilePath(), "[GroupNode]\r\ng\r\nip\r\nname\r\nlogin\r\nplain-secret\r\n\r\n\r\n\r\n\r\n");
    const NodeList list = ReadNodeFile(NodeFilePath());
    ASSERT_EQ(list.groups.at(0).nodes.at(0).password, "plain-secret");

    WriteNodeFile(NodeFilePath(), list);
    const std::string bytes = ReadWholeFile(NodeFilePath());
    EXPECT_EQ(bytes.find("plain-secret"), std::string::npos);
    const std::vector<std::string> lines = CrLfLines(bytes);
    // One group and one board give 2 + 8 lines, with the password at index 2 + 3 = 5.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(RevealPassword(lines[5]), "plain-secret");
    EXPECT_EQ(ReadNodeFile(NodeFilePath()), list);
}

TEST_F(NodeFile, SealedPasswordSurvivesASaveUnchanged) {
    std::string foreign;
    foreign = ForeignProtectedPassword("their secret");
    // Has the prefix of a protected line but cannot be opened, so it must be treated like the line
    // made with a foreign key.
    const std::string damaged = "$hp1$AAAAbroken";
    fs::create_directory(program / "data");
    WriteWholeFile(NodeFilePath(), "[GroupNode]\r\ng\r\n"
                                   "1\r\na\r\nlogin\r\n" + foreign + "\r\n\r\n\r\n\r\n\r\n"
                                   "2\r\nb\r\nlogin\r\n" + damaged + "\r\n\r\n\r\n\r\n\r\n");
    const NodeList list = ReadNodeFile(NodeFilePath());
    const auto& nodes = list.groups.at(0).nodes;
    ASSERT_EQ(nodes.size(), 2u);
    // The unopened line itself stands in for the password, and passwordSealed records that.
    // WriteNodeFile relies on the flag to put the line back byte for byte; protecting it again
    // would wrap it a second time.
    EXPECT_EQ(nodes[0].password, foreign);
    EXPECT_TRUE(IsSealedPassword(nodes[0].password));
    EXPECT_TRUE(IsSealedPassword(nodes[1].password));
    EXPECT_TRUE(nodes[0].passwordSealed);
    EXPECT_TRUE(nodes[1].passwordSealed);

    WriteNodeFile(NodeFilePath(), list);
    const std::vector<std::string> lines = CrLfLines(ReadWholeFile(NodeFilePath()));
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[5], foreign);
    EXPECT_EQ(lines[13], damaged);
}

// Whether a password is a sealed line is decided when the file is read, never from its text: a
// typed password that looks like a protected line is stored protected and read back as typed.
TEST_F(NodeFile, TypedPasswordLookingProtectedIsProtectedAndReadBackAsTyped) {
    // The flag is not set on these boards, so both texts count as typed and get a protection layer
    // of their own. Reading takes off exactly that one layer: the second board comes back as the
    // protected form of "x", not as "x".
    NodeList list{{Group("g", {NodeParams{"1", "a", "l", "$hp1$abc", "", "", ""},
                               NodeParams{"2", "b", "l", ProtectPassword("x"), "", "", ""}})}};
    WriteNodeFile(NodeFilePath(), list);
    const std::vector<std::string> lines = CrLfLines(ReadWholeFile(NodeFilePath()));
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_NE(lines[5], "$hp1$abc");
    EXPECT_NE(lines[13], list.groups[0].nodes[1].password);
    const NodeList read = ReadNodeFile(NodeFilePath());
    EXPECT_EQ(read, list);
    EXPECT_FALSE(read.groups.at(0).nodes.at(0).passwordSealed);
}

// A node file that exists but cannot be read is not an empty list, and no save replaces it:
// its boards would be lost unseen. Each case makes the file unreadable its own way.
TEST_F(NodeFile, AFileThatCannotBeReadIsReportedAndNeverReplaced) {
    const NodeList boards{{Group("g", {NodeParams{"10.0.0.1", "a", "l", "pw", "", "", ""}})}};
#ifdef _WIN32
    // Shared by the two lambdas of the locked case: one opens the handle, the other closes it.
    HANDLE locked = INVALID_HANDLE_VALUE;
#endif
    struct Case {
        const char* name;
        std::function<void()> makeUnreadable;  // the node file holds `boards` before
        // Must leave a readable file holding boards, which the end of the loop checks. The folder
        // case has to write it anew; the locked case just closes the handle, so there the check
        // shows that the refused save changed nothing.
        std::function<void()> undo;
    };
    const Case cases[] = {
        {"a folder in its place",
         [] {
             fs::remove(NodeFilePath());
             fs::create_directory(NodeFilePath());
         },
         [&] {
             fs::remove(NodeFilePath());
             WriteNodeFile(NodeFilePath(), boards);
         }},
#ifdef _WIN32
        // Another program holds it open without letting others read it.
        {"locked by another program",
         [&] {
             // Share mode 0 refuses any further open while the handle lives, even from this same
             // process.
             locked = CreateFileW(PathOf(NodeFilePath()).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
             // A failed ASSERT returns from the lambda alone, so the loop would carry on.
             ASSERT_NE(locked, INVALID_HANDLE_VALUE);
         },
         [&] { CloseHandle(locked); }},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteNodeFile(NodeFilePath(), boards);
        c.makeUnreadable();
        try {
            NodeList list;
            LoadNodeFile(list);
            ADD_FAILURE() << "no FileError";
        } catch (const FileError& error) {
            EXPECT_EQ(error.operation(), "read");
            EXPECT_EQ(error.path(), NodeFilePath());
            EXPECT_FALSE(error.reason().empty());
            EXPECT_EQ(UnreadableNodeFileLine(error),
                      Cp1251("Не удалось прочитать файл узлов ") + NodeFilePath() + ": " + error.reason() + "\n");
        }
        // Saving must notice the unreadable file as well, and not just the load before it: the new
        // list knows nothing of the boards in there.
        EXPECT_THROW(WriteNodeFile(NodeFilePath(), NodeList{{Group("new")}}), FileError);
        c.undo();
        EXPECT_EQ(ReadNodeFile(NodeFilePath()), boards);
    }
}

#ifndef _WIN32
// The user cannot read the file (left behind by a run as another user), though the folder is
// the user's own and a rename would replace it.
TEST_F(NodeFile, AFileTheUserMayNotReadIsNeverReplaced) {
    const NodeList boards{{Group("g", {NodeParams{"10.0.0.1", "a", "l", "pw", "", "", ""}})}};
    WriteNodeFile(NodeFilePath(), boards);
    // Mode 0 does not stop root from reading, so the calls go through ThrowsAsUser. The list
    // handed to it names the two folders but not the file, which keeps the file out of the user's
    // reach.
    chmod(NodeFilePath().c_str(), 0);
    const std::vector<std::string> owned = {program.path(), program / "data"};
    EXPECT_TRUE(ThrowsAsUser<FileError>([] { ReadNodeFile(NodeFilePath()); }, owned));
    EXPECT_TRUE(ThrowsAsUser<FileError>([] { WriteNodeFile(NodeFilePath(), NodeList{{Group("new")}}); }, owned));
    // Gives the owner access again, without which the final read would fail for an ordinary user.
    chmod(NodeFilePath().c_str(), 0600);
    EXPECT_EQ(ReadNodeFile(NodeFilePath()), boards);
}
#endif

TEST_F(NodeFile, DataFolderBlockedByAFile) {
    WriteWholeFile(program / "data", "not a folder");
    try {
        WriteNodeFile(NodeFilePath(), NodeList{{Group("g")}});
        FAIL() << "no FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), "create_directory");
        // The error names the folder that could not be made, not the node file.
        EXPECT_EQ(error.path(), program / "data");
    }
    EXPECT_EQ(ReadWholeFile(program / "data"), "not a folder");
}

TEST_F(NodeFile, FailedSaveLeavesTheOldFile) {
    fs::create_directory(program / "data");
    const NodeList old{{Group("old", {NodeParams{"1", "a", "l", "pw", "", "", ""}})}};
    // A name so long that no temporary file can be made beside it.
    const std::string path = program / ("data/" + std::string(250, 'n'));
    // The file itself can still be created, since 250 bytes fit the usual limit of 255 for a name.
    // It is written directly because WriteNodeFile could not save to this path.
    WriteWholeFile(path, FormatNodeFile(old));
    // Kept as bytes, because formatting the same list again would protect the password differently
    // and not match.
    const std::string before = ReadWholeFile(path);
    try {
        WriteNodeFile(path, NodeList{{Group("new")}});
        FAIL() << "no FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.path(), path);
    }
    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_EQ(ReadNodeFile(path), old);
}

#ifndef _WIN32
// Windows has no read-only folders (the attribute only marks folders for the shell).
TEST_F(NodeFile, ReadOnlyDataFolderLeavesTheOldFile) {
    const NodeList old{{Group("old")}};
    WriteNodeFile(NodeFilePath(), old);
    // Without write permission on the folder no entry can be added or renamed in it, even though
    // the node file itself is still writable.
    chmod((program / "data").c_str(), 0500);
    EXPECT_TRUE(ThrowsAsUser<FileError>([] { WriteNodeFile(NodeFilePath(), NodeList{{Group("new")}}); },
                                        {program.path(), program / "data"}));
    // Makes the folder writable again so that its content can be removed after the test.
    chmod((program / "data").c_str(), 0700);
    EXPECT_EQ(ReadNodeFile(NodeFilePath()), old);
}
#endif
