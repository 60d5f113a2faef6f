/*
 * Checks the readers and the writer of config.ini on real files in temporary folders. The readers
 * take the last line that holds the key and return the caller's fallback when the file, the line
 * or a usable number is missing. The writer replaces matching lines and carries the others over by
 * way of temp.ini, so a temp.ini that cannot be opened leaves the old settings as they were.
 * Failures surface as a FileError, whose operation and path are compared.
 */
#include "schedule/settings_file.h"

#include "store/file_error.h"
#include "store/program_directory.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The name also becomes the last part of the test's name, so it has to be unique and free of
// spaces.
struct ReadCase {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    std::string expected;
};

class ReadStartTimeTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadStartTimeTest, TakesRestOfLastLineHoldingTheKey) {
    TempDir dir;
    const std::string path = dir / "config.ini";
    if (GetParam().content) WriteWholeFile(path, *GetParam().content);
    EXPECT_EQ(ReadStartTime(path, "kept"), GetParam().expected);
}

// The key is looked for anywhere in a line, not only at its start: OldTime=5 gives 5, and xTime=a
// Time=b gives everything after the first match, a Time=b. An empty value counts as found, so the
// fallback is not used for it.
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
    [](const auto& info) { return std::string(info.param.name); });

struct ParallelCase {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    int expected;                        // the fallback is 7
};

class ReadParallelTest : public ::testing::TestWithParam<ParallelCase> {};

TEST_P(ReadParallelTest, TakesTheLastWholeNumberOrFallsBack) {
    TempDir dir;
    const std::string path = dir / "config.ini";
    if (GetParam().content) WriteWholeFile(path, *GetParam().content);
    EXPECT_EQ(ReadParallel(path, 7), GetParam().expected);
}

// The value is taken whole or not at all: 12 boards gives the fallback 7, not 12, and 99999999999
// does not fit a 32-bit int. Numbers below 1 are refused as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadParallelTest,
    ::testing::Values(ParallelCase{"BesideTime", "Time=07:30:00\r\nParallel=128\r\n", 128},
                      ParallelCase{"One", "Parallel=1\n", 1},
                      ParallelCase{"LastWins", "Parallel=2\r\nParallel=300\r\n", 300},
                      ParallelCase{"NoLine", "Time=07:30:00\r\n", 7},
                      ParallelCase{"MissingFile", std::nullopt, 7},
                      ParallelCase{"Zero", "Parallel=0\r\n", 7},
                      ParallelCase{"Negative", "Parallel=-4\r\n", 7},
                      ParallelCase{"Empty", "Parallel=\r\n", 7},
                      ParallelCase{"NotANumber", "Parallel=many\r\n", 7},
                      ParallelCase{"TrailingText", "Parallel=12 boards\r\n", 7},
                      ParallelCase{"TooLong", "Parallel=99999999999\r\n", 7}),
    [](const auto& info) { return std::string(info.param.name); });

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
    std::filesystem::create_directory(data);
    if (GetParam().before) WriteWholeFile(data + "/config.ini", *GetParam().before);

    WriteSettingIn(data, "Time=", GetParam().value);

    EXPECT_EQ(ReadWholeFile(data + "/config.ini"), GetParam().after);
    // The temporary file must be gone after a successful write.
    EXPECT_FALSE(std::filesystem::exists(data + "/temp.ini"));
}

// Lines come out with a CR LF end even where the input had LF or none, as A=1 and B=2 show in the
// append case. A line that merely contains the key is replaced whole, so OldTime=5 turns into
// Time=08:15:00, and two matches both get the new value.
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
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteSetting, CreatesMissingDataDirectory) {
    TempDir dir;
    OverrideProgramDirectory(dir.path());
    // Unlike WriteSettingIn this takes no folder: it writes to data under the program directory,
    // overridden above so that the test's own folder is used.
    WriteSetting("Time=", "07:30:00");
    OverrideProgramDirectory("");
    EXPECT_EQ(ReadWholeFile(dir / "data/config.ini"), "Time=07:30:00\r\n");
}

TEST(WriteSetting, FileInPlaceOfDataDirectoryIsCreateDirectoryError) {
    TempDir dir;
    WriteWholeFile(dir / "data", "not a directory");
    try {
        WriteSettingIn(dir / "data", "Time=", "07:30:00");
        FAIL() << "no FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), "create_directory");
        EXPECT_EQ(error.path(), dir / "data");
    }
    EXPECT_EQ(ReadWholeFile(dir / "data"), "not a directory");
}

// A temporary file that cannot be written must leave the old settings in place (the file is
// never removed before the new one is complete) and must not pass silently.
TEST(WriteSetting, UnwritableTemporaryFileKeepsOldSettings) {
    TempDir dir;
    const std::string data = dir / "data";
    // A directory under the temporary name makes opening it for writing fail for every user;
    // removed permissions would not stop root.
    std::filesystem::create_directories(data + "/temp.ini");
    WriteWholeFile(data + "/config.ini", "A=1\r\nTime=07:00:00\r\n");

    try {
        WriteSettingIn(data, "Time=", "08:00:00");
        FAIL() << "no FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), "open");
        EXPECT_EQ(error.path(), dir / "data/temp.ini");
    }
    EXPECT_EQ(ReadWholeFile(data + "/config.ini"), "A=1\r\nTime=07:00:00\r\n");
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

    // config.ini is now a folder with something in it, which a plain remove cannot delete. Unlike
    // a missing file, this must be reported.
    std::filesystem::create_directories(dir / "data/config.ini/inside");
    try {
        RemoveSettingsFile();
        // Records the failure without leaving the test, so the last line still resets the
        // override; FAIL would return before that.
        ADD_FAILURE() << "no FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), "remove");
        EXPECT_EQ(error.path(), dir / "data/config.ini");
    }
    OverrideProgramDirectory("");
}

}  // namespace
