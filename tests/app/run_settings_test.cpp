// What the runs take from the settings file: the number of boards talked to at once.

#include "app/run_settings.h"
#include "store/cp1251.h"
#include "store/program_directory.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

// Every pass of every run reads the setting; a value that cannot be used is told once, and again
// only when it changes.
TEST(RunSettings, AParallelValueThatCannotBeUsedIsToldOnce) {
    TempDir dir;
    OverrideProgramDirectory(dir.path());
    std::filesystem::create_directories(dir / "data");
    std::ostringstream log;
    WriteWholeFile(dir / "data/config.ini", "Parallel=abc\r\n");
    EXPECT_EQ(ParallelFromSettings(log), 128);
    EXPECT_EQ(ParallelFromSettings(log), 128);
    WriteWholeFile(dir / "data/config.ini", "Parallel=0\r\n");
    EXPECT_EQ(ParallelFromSettings(log), 128);
    WriteWholeFile(dir / "data/config.ini", "Parallel= 4\r\n");
    EXPECT_EQ(ParallelFromSettings(log), 4);
    OverrideProgramDirectory("");
    const std::string told = Cp1251ToUtf8(log.str());
    const std::string path = dir / "data/config.ini";
    EXPECT_EQ(told, "Файл " + path + ", строка 1 «Parallel=abc»: число узлов одновременно должно быть целым от 1 до "
                    "1024, используется 128\n"
                    "Файл " + path + ", строка 1 «Parallel=0»: число узлов одновременно должно быть целым от 1 до "
                    "1024, используется 128\n");
}

}  // namespace
