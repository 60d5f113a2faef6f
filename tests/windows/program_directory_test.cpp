// The program directory on Windows: the folder of the executable, found through the wide system
// calls. scripts/test-windows runs these tests from a folder with Cyrillic letters in its name,
// where any step through the ANSI code page would name a folder that does not exist.
#include "store/file_replace.h"
#include "store/program_directory.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(ProgramDirectory, IsTheExecutablesFolderWhateverItsName) {
    const std::string executable = ExecutablePath();
    ASSERT_FALSE(executable.empty());
    EXPECT_TRUE(fs::is_regular_file(PathOf(executable))) << executable;
    EXPECT_EQ(PathOf(ProgramDirectory()), PathOf(executable).parent_path());
    EXPECT_EQ(DataDirectory(), ProgramDirectory() + "\\data");

    // The data folder beside the executable takes files under the same name.
    const bool hadData = fs::exists(PathOf(DataDirectory()));
    EnsureDirectory(DataDirectory());
    const std::string file = DataDirectory() + "\\program-directory-test.ini";
    WriteFileAtomically(file, "x\r\n");
    EXPECT_EQ(ReadWholeFile(file), "x\r\n");
    fs::remove(PathOf(file));
    if (!hadData) fs::remove(PathOf(DataDirectory()));
}

TEST(ProgramDirectory, OverrideAndRootFolders) {
    TempDir dir;
    OverrideProgramDirectory(dir.path() + "\\");
    EXPECT_EQ(ProgramDirectory(), dir.path());
    EXPECT_EQ(DataDirectory(), dir.path() + "\\data");
    OverrideProgramDirectory("");
    EXPECT_EQ(PathOf(ProgramDirectory()), PathOf(ExecutablePath()).parent_path());
}

// Where a portable and an installed copy keep their files on Windows (Linux:
// tests/store/program_files_test.cpp). Program Files\Horolan holds what the zip holds; the
// user's files go to %LOCALAPPDATA%\Horolan.
TEST(LocateProgramFiles, PortableAndInstalledCopies) {
    struct Case {
        const char* name;
        bool installed;
        std::string programDirectory;
        std::string localAppData;
        ProgramFiles expected;
    };
    const std::string programFiles = "C:\\Program Files\\Horolan";
    const std::string profile = "C:\\Users\\Инженер";
    const Case cases[] = {
        {"portable copy: everything beside the program", false, "D:\\Хоролан", profile + "\\AppData\\Local",
         {"D:\\Хоролан\\data", "D:\\Хоролан\\info\\help.html", "D:\\Хоролан", "D:\\Хоролан"}},
        {"installed copy", true, programFiles, "E:\\Local",
         {"E:\\Local\\Horolan", programFiles + "\\info\\help.html", programFiles, profile}},
        {"installed copy, LOCALAPPDATA unset", true, programFiles, "",
         {profile + "\\AppData\\Local\\Horolan", programFiles + "\\info\\help.html", programFiles, profile}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EnvironmentLookup environment = [&c, &profile](const char* name) {
            if (std::string(name) == "LOCALAPPDATA") return c.localAppData;
            if (std::string(name) == "USERPROFILE") return profile;
            return std::string();
        };
        const ProgramFiles files = LocateProgramFiles({c.installed, "info", "."}, c.programDirectory, environment);
        EXPECT_EQ(files.dataDirectory, c.expected.dataDirectory);
        EXPECT_EQ(files.helpPage, c.expected.helpPage);
        EXPECT_EQ(files.moduleDirectory, c.expected.moduleDirectory);
        EXPECT_EQ(files.mapFolder, c.expected.mapFolder);
    }
}
