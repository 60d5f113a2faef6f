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
