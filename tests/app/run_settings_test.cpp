// What the runs take from the settings file: the number of boards talked to at once, and a
// value that cannot be used said in the run's log.

#include "app/run_settings.h"
#include "store/cp1251.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Every run and every pass of it reads the setting; a value that cannot be used is told once,
// and again only when it changes.
TEST(RunSettings, AParallelValueThatCannotBeUsedIsToldOnce) {
    TempDir dir;
    const std::string path = dir / "config.ini";
    std::ostringstream log;
    SettingsProblemLog problems;
    const auto pass = [&](const std::string& content) {
        WriteWholeFile(path, content);
        const Settings settings = ReadSettings(path);
        problems.Tell(settings, log);
        return settings.parallel;
    };
    EXPECT_EQ(pass("Parallel=abc\r\n"), 128);
    EXPECT_EQ(pass("Parallel=abc\r\n"), 128);
    EXPECT_EQ(pass("Parallel=0\r\n"), 128);
    EXPECT_EQ(pass("Parallel= 4\r\n"), 4);
    EXPECT_EQ(pass("Parallel=0\r\n"), 128);
    const std::string told = Cp1251ToUtf8(log.str());
    EXPECT_EQ(told, "Файл " + path + ", строка 1 «Parallel=abc»: число узлов одновременно должно быть целым от 1 до "
                    "1024, используется 128\n"
                    "Файл " + path + ", строка 1 «Parallel=0»: число узлов одновременно должно быть целым от 1 до "
                    "1024, используется 128\n"
                    "Файл " + path + ", строка 1 «Parallel=0»: число узлов одновременно должно быть целым от 1 до "
                    "1024, используется 128\n");
}

// The visit rules: the settings' numbers over the defaults, the task's interval when given.
TEST(RunSettings, VisitRulesTakeTheSettingsOverTheDefaults) {
    Settings settings;
    VisitRules rules = VisitRulesOf(settings, std::nullopt);
    EXPECT_EQ(rules.driftTolerance, 5);
    EXPECT_EQ(rules.driftRatePpm, 20);
    EXPECT_EQ(rules.intervalDays, 1);
    settings.visitDriftTolerance = 2.5;
    settings.visitDriftRatePpm = 10;
    rules = VisitRulesOf(settings, 7);
    EXPECT_EQ(rules.driftTolerance, 2.5);
    EXPECT_EQ(rules.driftRatePpm, 10);
    EXPECT_EQ(rules.intervalDays, 7);
}

}  // namespace
