/*
 * Checks the file operations that saving rests on: replacing a file through a temporary one beside
 * it, renaming, flushing to disk and making folders, and also where the program's folder is found.
 * Failures are provoked with real obstacles, such as a folder in the target's place or a name that
 * is too long. The tests then check the operation and usually the path carried by FileError, that
 * the old content survived and, where a temporary file may have been made, that none is left.
 */
#include "store/file_error.h"
#include "store/file_replace.h"
#include "store/program_directory.h"
#include "store_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Counts direct entries only, a subfolder as one, so a result of 1 after a save shows that no
// temporary file is left under any name.
std::size_t EntryCount(const std::string& directory) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(directory)) ++count;
    return count;
}

}  // namespace

TEST(WriteFileAtomically, CreatesAndReplacesWithoutLeftovers) {
    TempDir dir;
    const std::string path = dir / "file.ini";
    // The length is given because the text holds a zero byte, where a string built from the
    // pointer alone would end: 7 bytes up to the line feed, the zero and the x make 9.
    WriteFileAtomically(path, std::string("first\r\n\0x", 9));
    EXPECT_EQ(ReadWholeFile(path), std::string("first\r\n\0x", 9));
    WriteFileAtomically(path, "");
    EXPECT_EQ(ReadWholeFile(path), "");
    EXPECT_EQ(EntryCount(dir.path()), 1u);
}

TEST(WriteFileAtomically, FailedRenameKeepsTargetAndRemovesTemporaryFile) {
    TempDir dir;
    const std::string path = dir / "target";
    // A folder with content can take no file renamed over it, so the temporary file is written and
    // only the last step fails. The error must name the target, not the temporary file.
    fs::create_directory(path);
    WriteWholeFile(path + "/inside", "old");
    try {
        WriteFileAtomically(path, "new");
        FAIL() << "no FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), "rename");
        EXPECT_EQ(error.path(), path);
    }
    EXPECT_EQ(ReadWholeFile(path + "/inside"), "old");
    EXPECT_EQ(EntryCount(dir.path()), 1u);
}

TEST(WriteFileAtomically, TemporaryFileThatCannotBeMadeLeavesOldFile) {
    TempDir dir;
    // The temporary name is longer than the file system allows, so the first step fails.
    const std::string path = dir / std::string(250, 'n');
    // The old file itself can be made: 250 letters fit the usual limit of 255, while an ending
    // such as ".tmp-Ab3dEf" would bring the name to 261.
    WriteWholeFile(path, "old");
    try {
        WriteFileAtomically(path, "new");
        FAIL() << "no FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), "open");
        EXPECT_EQ(error.path(), path);
    }
    EXPECT_EQ(ReadWholeFile(path), "old");
}

#ifndef _WIN32
// Windows has no read-only folders (the attribute only marks folders for the shell).
TEST(WriteFileAtomically, ReadOnlyDirectoryLeavesOldFile) {
    TempDir dir;
    const std::string path = dir / "file.ini";
    WriteWholeFile(path, "old");
    // Without write permission on the folder no temporary file can be made in it, although
    // file.ini itself stays writable.
    chmod(dir.path().c_str(), 0500);
    EXPECT_TRUE(ThrowsAsUser<FileError>([&] { WriteFileAtomically(path, "new"); }, {dir.path()}));
    // The permission is given back so that the folder's content can be deleted afterwards.
    chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(ReadWholeFile(path), "old");
    EXPECT_EQ(EntryCount(dir.path()), 1u);
}
#endif

// A save killed between making its temporary file and the rename leaves that file behind; the
// next save of the same file removes it, but not a fresh one that a save in progress may own.
TEST(WriteFileAtomically, NextSaveRemovesLeftoverTemporaryFiles) {
    TempDir dir;
    const std::string path = dir / "file.ini";
    const auto twoMinutesAgo = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    // The names differ in what should spare them: two are old leftovers of file.ini and must go,
    // one is as old but belongs to other.ini, and one belongs to file.ini but was only just
    // written.
    for (const char* name : {"file.ini.tmp-Ab3dEf", "file.ini.tmp-ZZZZZZ", "other.ini.tmp-Ab3dEf", "file.ini.tmp-fresh"}) {
        WriteWholeFile(dir / name, "sealed passwords");
        if (std::string(name) != "file.ini.tmp-fresh") fs::last_write_time(dir / name, twoMinutesAgo);
    }
    // A folder must stay even when both its name and its age match.
    fs::create_directory(dir / "file.ini.tmp-folder");
#ifndef _WIN32
    // MinGW's runtime cannot set a folder's time: on Windows the folder stays a fresh one.
    fs::last_write_time(dir / "file.ini.tmp-folder", twoMinutesAgo);
#endif

    WriteFileAtomically(path, "new");

    EXPECT_EQ(ReadWholeFile(path), "new");
    EXPECT_FALSE(fs::exists(dir / "file.ini.tmp-Ab3dEf"));
    EXPECT_FALSE(fs::exists(dir / "file.ini.tmp-ZZZZZZ"));
    EXPECT_TRUE(fs::exists(dir / "other.ini.tmp-Ab3dEf"));
    EXPECT_TRUE(fs::exists(dir / "file.ini.tmp-fresh"));
    EXPECT_TRUE(fs::is_directory(dir / "file.ini.tmp-folder"));
}

TEST(ReplaceFile, RenamesOverTargetAndReportsMissingSource) {
    TempDir dir;
    WriteWholeFile(dir / "from", "new");
    WriteWholeFile(dir / "to", "old");
    ReplaceFile(dir / "from", dir / "to");
    EXPECT_EQ(ReadWholeFile(dir / "to"), "new");
    EXPECT_FALSE(fs::exists(dir / "from"));
    // The first call moved the source away, so the same call now has nothing to rename, and the
    // target must keep what it got.
    try {
        ReplaceFile(dir / "from", dir / "to");
        FAIL() << "no FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), "rename");
    }
    EXPECT_EQ(ReadWholeFile(dir / "to"), "new");
}

TEST(SyncFileToDisk, ReportsMissingFile) {
    TempDir dir;
    WriteWholeFile(dir / "file", "x");
    EXPECT_NO_THROW(SyncFileToDisk(dir / "file"));
    try {
        SyncFileToDisk(dir / "missing");
        FAIL() << "no FileError";
    } catch (const FileError& error) {
        // A file that is not there is also reported as fsync; callers get no separate name for it.
        EXPECT_EQ(error.operation(), "fsync");
        EXPECT_EQ(error.path(), dir / "missing");
    }
}

TEST(EnsureDirectory, CreatesWithParentsOrAcceptsDirectoryAndRefusesOtherwise) {
    TempDir dir;
    EnsureDirectory(dir / "data");
    EXPECT_TRUE(fs::is_directory(dir / "data"));
    EXPECT_NO_THROW(EnsureDirectory(dir / "data"));
    EnsureDirectory(dir / "missing/parents/data");
    EXPECT_TRUE(fs::is_directory(dir / "missing/parents/data"));

    WriteWholeFile(dir / "file", "x");
    // In the second path the obstacle is the parent, a regular file, yet the error must still name
    // the full path that was asked for.
    for (const std::string& path : {dir / "file", dir / "file/data"}) {
        SCOPED_TRACE(path);
        try {
            EnsureDirectory(path);
            FAIL() << "no FileError";
        } catch (const FileError& error) {
            EXPECT_EQ(error.operation(), "create_directory");
            EXPECT_EQ(error.path(), path);
        }
    }
    EXPECT_EQ(ReadWholeFile(dir / "file"), "x");
}

#ifndef _WIN32
// Windows: tests/windows/program_directory_test.cpp.
TEST(ProgramDirectory, IsTheExecutablesFolderUnlessOverridden) {
    const std::string executable = ExecutablePath();
    ASSERT_FALSE(executable.empty());
    // equivalent compares the files themselves, so the two paths may be spelled differently.
    EXPECT_TRUE(fs::equivalent(executable, "/proc/self/exe"));
    EXPECT_EQ(ProgramDirectory(), fs::path(executable).parent_path().string());
    EXPECT_NE(ProgramDirectory().back(), '/');

    TempDir dir;
    // The trailing slash must be dropped, or DataDirectory would return a path with two slashes
    // before data.
    OverrideProgramDirectory(dir.path() + "/");
    EXPECT_EQ(ProgramDirectory(), dir.path());
    EXPECT_EQ(DataDirectory(), dir.path() + "/data");
    OverrideProgramDirectory("");
    EXPECT_EQ(ProgramDirectory(), fs::path(executable).parent_path().string());
}
#endif
