// Where a portable and an installed copy keep their files on Linux (Windows:
// tests/windows/program_directory_test.cpp).
#include "store/program_directory.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The lookup holds its own copy of the map, so it stays valid after the caller's map is gone. A
// name that is not in the map gives an empty string, so the code under test sees an unset variable
// and an empty one alike.
EnvironmentLookup Environment(std::map<std::string, std::string> values) {
    return [values](const char* name) {
        const auto found = values.find(name);
        return found == values.end() ? std::string() : found->second;
    };
}

const CopyLayout kPortable{false, "info", "."};
// Both paths are relative to the program directory: from /usr/bin, "../share/horolan" must come
// out as /usr/share/horolan, with the ".." resolved and not left in the text.
const CopyLayout kInstalled{true, "../share/horolan", "../lib/x86_64-linux-gnu/horolan"};

}  // namespace

TEST(LocateProgramFiles, PortableAndInstalledCopies) {
    struct Case {
        const char* name;
        CopyLayout layout;
        std::string programDirectory;
        std::map<std::string, std::string> environment;
        ProgramFiles expected;
    };
    // Each expected row lists the data directory, help page, module directory and map folder. With
    // HOME=/home/eng, an absolute XDG_DATA_HOME of "/srv/eng data" gives "/srv/eng data/horolan",
    // while the relative "xdg" falls back to /home/eng/.local/share/horolan.
    const Case cases[] = {
        {"portable copy: everything beside the program, whatever the environment", kPortable,
         "/home/eng/horolan-build",
         {{"HOME", "/home/eng"}, {"XDG_DATA_HOME", "/home/eng/xdg"}},
         {"/home/eng/horolan-build/data", "/home/eng/horolan-build/info/help.html", "/home/eng/horolan-build",
          "/home/eng/horolan-build"}},
        {"installed copy, XDG_DATA_HOME unset", kInstalled, "/usr/bin", {{"HOME", "/home/eng"}},
         {"/home/eng/.local/share/horolan", "/usr/share/horolan/help.html", "/usr/lib/x86_64-linux-gnu/horolan",
          "/home/eng"}},
        {"installed copy, XDG_DATA_HOME set", kInstalled, "/usr/bin",
         {{"HOME", "/home/eng"}, {"XDG_DATA_HOME", "/srv/eng data"}},
         {"/srv/eng data/horolan", "/usr/share/horolan/help.html", "/usr/lib/x86_64-linux-gnu/horolan",
          "/home/eng"}},
        {"installed copy, relative XDG_DATA_HOME ignored", kInstalled, "/usr/bin",
         {{"HOME", "/home/eng"}, {"XDG_DATA_HOME", "xdg"}},
         {"/home/eng/.local/share/horolan", "/usr/share/horolan/help.html", "/usr/lib/x86_64-linux-gnu/horolan",
          "/home/eng"}},
        {"installed under another prefix", kInstalled, "/opt/horolan/bin", {{"HOME", "/root"}},
         {"/root/.local/share/horolan", "/opt/horolan/share/horolan/help.html",
          "/opt/horolan/lib/x86_64-linux-gnu/horolan", "/root"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramFiles files = LocateProgramFiles(c.layout, c.programDirectory, Environment(c.environment));
        // The fields are compared one by one, so a failure names the wrong path and the remaining
        // ones are still checked.
        EXPECT_EQ(files.dataDirectory, c.expected.dataDirectory);
        EXPECT_EQ(files.helpPage, c.expected.helpPage);
        EXPECT_EQ(files.moduleDirectory, c.expected.moduleDirectory);
        EXPECT_EQ(files.mapFolder, c.expected.mapFolder);
    }
}
