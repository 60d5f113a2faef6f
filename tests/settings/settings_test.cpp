/*
 * Checks that config.ini is read, written and removed as promised, mostly against real files in a
 * temporary folder made for the case. The start time, node count and writing tables each drive one
 * parameterised test body, with nullopt standing for a file that is not created, while the other
 * tests loop over a local table or walk through one scenario. ReadSettings gets the file's path
 * and WriteSettingIn the data folder, but WriteSetting and RemoveSettingsFile find the folder
 * through the program directory. Tests of those two therefore override that directory first and
 * set it back to an empty string at the end.
 */
#include "settings/settings.h"

#include "store/cp1251.h"
#include "store/file_error.h"
#include "store/program_directory.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

struct ReadCase {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    std::string expected;
};

class ReadStartTimeTest : public ::testing::TestWithParam<ReadCase> {};

// startTime is an optional, and value_or("kept") turns an absent one into a word that no case
// writes to its file. This tells "Time=" with nothing after it, which must give an empty string,
// from a file without the key.
TEST_P(ReadStartTimeTest, TakesRestOfLastLineHoldingTheKey) {
    TempDir dir;
    const std::string path = dir / "config.ini";
    if (GetParam().content) WriteWholeFile(path, *GetParam().content);
    EXPECT_EQ(ReadSettings(path).startTime.value_or("kept"), GetParam().expected);
}

// The key is found as a substring, so "OldTime=5" gives "5". The value starts after the first
// occurrence in the line, so "xTime=a Time=b" gives "a Time=b" and not "b". The CR is cut off
// together with the LF, and a last line without a line end still counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadStartTimeTest,
    ::testing::Values(ReadCase{"OneLineCrLf", "Time=07:30:00\r\n", "07:30:00"},
                      ReadCase{"LfOnlyNoFinalEnd", "A=1\nTime=07:30:00", "07:30:00"},
                      ReadCase{"EmptyValue", "Time=\r\n", ""},
                      ReadCase{"LastWins", "Time=06:00:00\r\nB=2\r\nTime=18:00:00\r\n", "18:00:00"},
                      ReadCase{"SubstringMatches", "OldTime=5\r\n", "5"},
                      ReadCase{"FirstOccurrenceInLine", "xTime=a Time=b\r\n", "a Time=b"},
                      ReadCase{"NoKeyLine", "A=1\r\n", "kept"},
                      ReadCase{"MissingFile", std::nullopt, "kept"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Pairs the number with the complaint, because 128 alone is ambiguous: with an empty problem it
// was either written in the file or no line set it, with a text a line was refused.
struct ParallelCase {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    int expected;                        // the fallback is 128
    const char* problem;                 // the log line, or empty when the value was used
};

class ReadParallelTest : public ::testing::TestWithParam<ParallelCase> {};

TEST_P(ReadParallelTest, TakesTheLastWholeNumberOrFallsBackNamingTheLine) {
    TempDir dir;
    const std::string path = dir / "config.ini";
    if (GetParam().content) WriteWholeFile(path, *GetParam().content);
    const Settings setting = ReadSettings(path);
    EXPECT_EQ(setting.parallel, GetParam().expected);
    std::string problem = GetParam().problem;
    // The word PATH in an expected text is swapped for the real path, which is known only once the
    // temporary folder exists; 4 is the length of that word. Cases without a problem do not
    // contain it, and replacing at npos would throw, hence the check.
    const std::size_t at = problem.find("PATH");
    if (at != std::string::npos) problem.replace(at, 4, path);
    // The problem is held in Windows-1251 while the literals here are UTF-8, so it is converted
    // before the comparison.
    EXPECT_EQ(Cp1251ToUtf8(setting.parallelProblem), problem);
}

// Adjacent literals are joined at compile time, so both arguments must be string literals, the
// line number included. The quoted text is the refused line without its line end, and the message
// itself ends with a line feed.
#define BAD(line, text) "Файл PATH, строка " line " «" text "»: число узлов одновременно должно быть целым от 1 до 1024, используется 128\n"

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadParallelTest,
    ::testing::Values(ParallelCase{"BesideTime", "Time=07:30:00\r\nParallel=128\r\n", 128, ""},
                      ParallelCase{"One", "Parallel=1\n", 1, ""},
                      ParallelCase{"LastWins", "Parallel=2\r\nParallel=300\r\n", 300, ""},
                      ParallelCase{"BlanksAroundTheValue", "Parallel= 1\r\n", 1, ""},
                      ParallelCase{"TrailingBlank", "Parallel=1 \r\n", 1, ""},
                      ParallelCase{"BlanksAroundTheSign", "Parallel = 16\t\r\n", 16, ""},
                      ParallelCase{"Largest", "Parallel=1024\r\n", 1024, ""},
                      ParallelCase{"BlanksBeforeTheName", "  Parallel=3\r\n", 3, ""},
                      ParallelCase{"CommentedOut", "Parallel=2\r\n#Parallel=1\r\n", 2, ""},
                      ParallelCase{"InsideAnotherName", "MaxParallel=4\r\n", 128, ""},
                      ParallelCase{"NoLine", "Time=07:30:00\r\n", 128, ""},
                      ParallelCase{"NameWithoutSign", "Parallel runs: 4\r\n", 128, ""},
                      ParallelCase{"MissingFile", std::nullopt, 128, ""},
                      ParallelCase{"Zero", "Parallel=0\r\n", 128, BAD("1", "Parallel=0")},
                      ParallelCase{"Negative", "Parallel=-1\r\n", 128, BAD("1", "Parallel=-1")},
                      ParallelCase{"Empty", "Parallel=\r\n", 128, BAD("1", "Parallel=")},
                      ParallelCase{"NotANumber", "A=1\r\nParallel=abc\r\n", 128, BAD("2", "Parallel=abc")},
                      ParallelCase{"TrailingText", "Parallel=12 boards\r\n", 128, BAD("1", "Parallel=12 boards")},
                      ParallelCase{"AboveTheEnginesBound", "Parallel=1025\r\n", 128, BAD("1", "Parallel=1025")},
                      ParallelCase{"TooLarge", "Parallel=1000000000\r\n", 128, BAD("1", "Parallel=1000000000")},
                      ParallelCase{"LastWinsEvenWhenWrong", "Parallel=8\r\nParallel = x\r\n", 128,
                                   BAD("2", "Parallel = x")}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

#undef BAD

// Both before and after are whole file contents, so a case also fixes which lines must stay as
// they were.
struct WriteCase {
    const char* name;
    std::optional<std::string> before;  // nothing: no file
    std::string value;
    std::string after;
};

class WriteSettingTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteSettingTest, ReplacesKeyLinesAndKeepsTheRest) {
    TempDir dir;
    const std::string data = dir / "data";
    // The folder has to exist before a starting file can be put into it; writing without the
    // folder is checked by CreatesMissingDataDirectory.
    std::filesystem::create_directory(data);
    if (GetParam().before) WriteWholeFile(data + "/config.ini", *GetParam().before);

    // The key is passed with its equals sign, since the new line is the key followed directly by
    // the value.
    WriteSettingIn(data, "Time=", GetParam().value);

    EXPECT_EQ(ReadWholeFile(data + "/config.ini"), GetParam().after);
    EXPECT_FALSE(std::filesystem::exists(data + "/temp.ini"));
}

// A line holding the key anywhere is replaced whole, so "OldTime=5" loses its prefix as well. Two
// matching lines both get the new value and are not merged into one. Without a match the line is
// appended, and line ends become CRLF throughout: "A=1\nB=2" gets an end after B=2 too, without
// which the added key would run into that line.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteSettingTest,
    ::testing::Values(
        WriteCase{"MiddleLine", "A=1\r\nTime=07:00:00\r\nB=2\r\n", "08:15:00", "A=1\r\nTime=08:15:00\r\nB=2\r\n"},
        WriteCase{"SubstringLineReplacedWhole", "OldTime=5\r\n", "08:15:00", "Time=08:15:00\r\n"},
        WriteCase{"EveryMatchReplaced", "Time=1\r\nX\r\nTime=2\r\n", "3", "Time=3\r\nX\r\nTime=3\r\n"},
        WriteCase{"AppendedWhenMissing", "A=1\nB=2", "08:15:00", "A=1\r\nB=2\r\nTime=08:15:00\r\n"},
        WriteCase{"EmptyFile", "", "08:15:00", "Time=08:15:00\r\n"},
        WriteCase{"NoFile", std::nullopt, "08:15:00", "Time=08:15:00\r\n"},
        WriteCase{"EmptyValue", "Time=07:00:00\r\n", "", "Time=\r\n"},
        WriteCase{"ParallelLineKept", "Parallel=16\r\nTime=07:00:00\r\n", "08:15:00",
                  "Parallel=16\r\nTime=08:15:00\r\n"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(WriteSetting, CreatesMissingDataDirectory) {
    TempDir dir;
    OverrideProgramDirectory(dir.path());
    WriteSetting("Time=", "07:30:00");
    // The override outlives this test, so it is cleared here; otherwise later tests would still be
    // pointed at this folder.
    OverrideProgramDirectory("");
    EXPECT_EQ(ReadWholeFile(dir / "data/config.ini"), "Time=07:30:00\r\n");
}

// A regular file occupies the folder's name, so the folder cannot be made. The error must name
// that step and the folder, not the config.ini that would have gone inside, and the file in the
// way must keep its content.
TEST(WriteSetting, FileInPlaceOfDataDirectoryIsCreateDirectoryError) {
    TempDir dir;
    WriteWholeFile(dir / "data", "not a directory");
    try {
        WriteSettingIn(dir / "data", "Time=", "07:30:00");
        // FAIL returns from the test instead of throwing, so the catch below cannot swallow it.
        FAIL() << "no FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), "create_directory");
        EXPECT_EQ(error.path(), dir / "data");
    }
    EXPECT_EQ(ReadWholeFile(dir / "data"), "not a directory");
}

// The writer's temporary file is its own: whatever stands at data/temp.ini (a link to another
// file, a folder) is neither followed nor moved into place, and the settings file stays a file.
TEST(WriteSetting, LeavesWhateverStandsAtTheOldTemporaryNameAlone) {
    const char* const standingThings[] = {
        "folder",
#ifndef _WIN32
        "link", "dangling link",  // links need a privilege on Windows
#endif
    };
    for (const char* standing : standingThings) {
        SCOPED_TRACE(standing);
        TempDir dir;
        const std::string data = dir / "data";
        std::filesystem::create_directory(data);
        WriteWholeFile(data + "/config.ini", "A=1\r\nTime=07:00:00\r\n");
        const std::string other = dir / "other.txt";
        if (std::string(standing) == "folder") {
            std::filesystem::create_directory(data + "/temp.ini");
        } else {
            // For the dangling link other.txt is left uncreated. A writer that followed the link
            // would create it, and the check after the write would see that.
            if (std::string(standing) == "link") WriteWholeFile(other, "not the settings");
            std::filesystem::create_symlink(other, data + "/temp.ini");
        }

        WriteSettingIn(data, "Time=", "08:00:00");

        EXPECT_EQ(ReadWholeFile(data + "/config.ini"), "A=1\r\nTime=08:00:00\r\n");
        // symlink_status does not follow links. Had the link been renamed over config.ini, a plain
        // is_regular_file on the path would look through it and could still pass.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(data + "/config.ini")));
        if (std::string(standing) == "link") {
            EXPECT_EQ(ReadWholeFile(other), "not the settings");
        } else if (std::string(standing) == "dangling link") {
            EXPECT_FALSE(std::filesystem::exists(other));
        }
        // The entry must still be of the kind that was put there. A status that follows links
        // would report the target instead, and for the dangling link nothing at all.
        EXPECT_EQ(std::filesystem::symlink_status(data + "/temp.ini").type(),
                  std::string(standing) == "folder" ? std::filesystem::file_type::directory
                                                    : std::filesystem::file_type::symlink);
    }
}

// Two copies writing at once never meet on one temporary file: every write lands whole.
TEST(WriteSetting, WritersAtOnceEachLeaveACompleteFile) {
    TempDir dir;
    // The folder is not made beforehand, so the four threads also compete to create it, and losing
    // that race must not be an error.
    const std::string data = dir / "data";
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        // i is captured by value because the loop goes on changing it while the threads run. data
        // is captured by reference, which holds because every thread is joined before it goes out
        // of scope.
        writers.emplace_back([&, i] {
            for (int round = 0; round < 50; ++round) WriteSettingIn(data, "Time=", "0" + std::to_string(i) + ":00:00");
        });
    }
    for (std::thread& writer : writers) writer.join();
    const std::string content = ReadWholeFile(data + "/config.ini");
    // Which writer comes last is not fixed, so only the form is checked: "Time=" is 5 bytes, a
    // time such as "03:00:00" is 8 and CRLF is 2, 15 in all. A doubled or cut line would change
    // the size.
    EXPECT_TRUE(content.size() == 15 && content.rfind("Time=0", 0) == 0) << content;
    // After 4 times 50 writes no temporary file may be left, whatever name it had.
    for (const auto& entry : std::filesystem::directory_iterator(data))
        EXPECT_EQ(entry.path().filename(), "config.ini");
}

#ifndef _WIN32
// The settings file and its folder are the owner's alone, whatever the process's umask allows.
TEST(WriteSetting, SettingsFileAndFolderAreTheOwnersAlone) {
    TempDir dir;
    // Under this mask the usual creation modes would give 0644 and 0755, so 0600 and 0700 can only
    // come from the writer itself. The mask belongs to the whole process and is put back right
    // after the write.
    const mode_t old = umask(022);
    WriteSettingIn(dir / "data", "Time=", "07:30:00");
    umask(old);
    struct stat file {}, folder {};
    ASSERT_EQ(stat((dir / "data/config.ini").c_str(), &file), 0);
    ASSERT_EQ(stat((dir / "data").c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}
#endif

// The monitoring lines: the last line of each name counts, blanks around the value are left out,
// a name inside another or after other text is not it, and a value that is no number above 0
// keeps the default.
TEST(MonitoringSettings, MetricsFileAndVisitRulesAreReadByTheirLastLine) {
    // 5 and 20 are the fallbacks passed to value_or below, so in a row they mean that no usable
    // value was read. A comma serves as the decimal sign, "2,5" giving 2.5, while "1e3" is not
    // taken as 1000 and falls back just as 0, -1 and "abc" do.
    const struct {
        const char* content;
        const char* metricsFile;
        double tolerance, rate;
    } cases[] = {
        {"", "", 5, 20},
        {"MetricsFile=/var/lib/x/horolan.prom\r\n", "/var/lib/x/horolan.prom", 5, 20},
        {"MetricsFile= /a b.prom \r\nMetricsFile=/c.prom\r\n", "/c.prom", 5, 20},
        {"  MetricsFile=/a.prom\nVisitDriftTolerance=2,5\nVisitDriftRate= 10 \n", "/a.prom", 2.5, 10},
        {"#MetricsFile=/a.prom\r\nOldMetricsFile=/b\r\nVisitDriftTolerance=abc\r\nVisitDriftRate=0\r\n", "", 5, 20},
        {"VisitDriftTolerance=-1\r\nVisitDriftRate=1e3\r\n", "", 5, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        TempDir dir;
        const std::string path = dir / "config.ini";
        WriteWholeFile(path, c.content);
        const Settings read = ReadSettings(path);
        EXPECT_EQ(read.metricsFile, c.metricsFile);
        EXPECT_EQ(read.visitDriftTolerance.value_or(5), c.tolerance);
        EXPECT_EQ(read.visitDriftRatePpm.value_or(20), c.rate);
    }
    // A path that leads nowhere gives the defaults instead of an error.
    EXPECT_EQ(ReadSettings("/nowhere/config.ini").metricsFile, "");
}

// One file holding every key, each found by its own rule in the one pass: "Time=" anywhere in a
// line, the others by the name that starts the line.
TEST(ReadSettings, EveryKeyOfOneFileByItsOwnRule) {
    TempDir dir;
    const std::string path = dir / "config.ini";
    // Two lines are there to mislead: "#NtpServers=old" comes after the real line, so it would win
    // if the mark before the name were ignored, and "LastTime=" must be accepted as the start time
    // because that key may stand anywhere.
    WriteWholeFile(path, "NtpServers= ntp1.site, 10.0.0.5:1123 \r\n"
                         "MeasureBeforeSync=1\r\n"
                         "Parallel=16\r\n"
                         "#NtpServers=old\r\n"
                         "MetricsFile=/m.prom\r\n"
                         "MetricsPerBoard=1\r\n"
                         "LastTime=06:00:00\r\n"
                         "VisitDriftRate=30\r\n");
    const Settings read = ReadSettings(path);
    EXPECT_EQ(read.startTime, "06:00:00");
    EXPECT_EQ(read.parallel, 16);
    EXPECT_EQ(read.parallelProblem, "");
    EXPECT_TRUE(read.measureBeforeSync);
    EXPECT_EQ(read.metricsFile, "/m.prom");
    EXPECT_TRUE(read.metricsPerBoard);
    // Each setting is missing on its own: the tolerance stays empty although the rate beside it
    // was read.
    EXPECT_EQ(read.visitDriftTolerance, std::nullopt);
    EXPECT_EQ(read.visitDriftRatePpm, 30);
    // Only the outer blanks are cut; the one after the comma belongs to the value, which is kept
    // as a single text.
    EXPECT_EQ(read.ntpServers, "ntp1.site, 10.0.0.5:1123");
}

// Only the exact value 1 switches it on. Blanks before the name and around the value are accepted,
// but a blank before the equals sign is not, unlike with Parallel, so "MeasureBeforeSync = 1"
// stays off.
TEST(ReadSettings, MeasureBeforeSyncOnlyWhenItsLastLineSaysOne) {
    const struct {
        const char* content;
        bool on;
    } cases[] = {
        {"", false},
        {"MeasureBeforeSync=1\r\n", true},
        {"  MeasureBeforeSync= 1 \n", true},
        {"MeasureBeforeSync=1\r\nMeasureBeforeSync=0\r\n", false},
        {"MeasureBeforeSync = 1\r\n", false},
        {"#MeasureBeforeSync=1\r\n", false},
        {"MeasureBeforeSync=yes\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        TempDir dir;
        WriteWholeFile(dir / "config.ini", c.content);
        EXPECT_EQ(ReadSettings(dir / "config.ini").measureBeforeSync, c.on);
    }
}

TEST(RemoveSettingsFile, RemovesFileAndIgnoresMissingOne) {
    TempDir dir;
    OverrideProgramDirectory(dir.path());
    std::filesystem::create_directory(dir / "data");
    WriteWholeFile(dir / "data/config.ini", "Time=07:00:00\r\n");

    EXPECT_EQ(SettingsFilePath(), dir / "data/config.ini");
    EXPECT_NO_THROW(RemoveSettingsFile());
    EXPECT_FALSE(std::filesystem::exists(dir / "data/config.ini"));
    EXPECT_NO_THROW(RemoveSettingsFile());

    // Puts a folder with something in it at the settings path. A plain remove cannot delete that,
    // so the failure does not depend on permissions, which a privileged user would bypass.
    std::filesystem::create_directories(dir / "data/config.ini/inside");
    try {
        RemoveSettingsFile();
        // ADD_FAILURE lets the test run on to the last line, which clears the override; FAIL would
        // return and skip it.
        ADD_FAILURE() << "no FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), "remove");
        EXPECT_EQ(error.path(), dir / "data/config.ini");
    }
    OverrideProgramDirectory("");
}

}  // namespace
