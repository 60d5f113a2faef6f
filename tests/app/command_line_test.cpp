// What a command line asks for: the daily task's run for any argument, unless the program's own
// options are there, which never synchronise a site; and the check's options as parsed.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds an argument array as main receives it, with the program name first and a null pointer
// last. Callers pass size() - 1 as the count, because the null is not counted: {"-c"} makes three
// entries and a count of 2.
std::vector<const char*> Arguments(std::initializer_list<const char*> arguments) {
    std::vector<const char*> argv{"horolan"};
    argv.insert(argv.end(), arguments);
    argv.push_back(nullptr);
    return argv;
}

TEST(CommandLine, OptionsAnywhereNeverStartTheUnattendedRun) {
    // Near misses such as "--statu" and "-W" are plain arguments and start the run, but a real
    // option without "--status", such as "-w 5", is an error. "--status" wins over "--help", and
    // "--version" is accepted only in first place.
    const struct {
        std::initializer_list<const char*> arguments;
        StartRequest request;
    } cases[] = {
        {{}, StartRequest::Window},
        {{"start_task"}, StartRequest::Unattended},
        {{"one", "two"}, StartRequest::Unattended},
        {{"--name=x"}, StartRequest::Unattended},
        {{"--statu"}, StartRequest::Unattended},
        {{"-W"}, StartRequest::Unattended},
        {{"--help"}, StartRequest::Usage},
        {{"-h", "start_task"}, StartRequest::Usage},
        {{"start_task", "--help"}, StartRequest::Usage},
        {{"-V"}, StartRequest::Version},
        {{"--version", "start_task"}, StartRequest::Version},
        {{"--status"}, StartRequest::Status},
        {{"start_task", "--status"}, StartRequest::Status},
        {{"--help", "--status"}, StartRequest::Status},
        {{"-w", "1", "--status"}, StartRequest::Status},
        {{"start_task", "-w", "5"}, StartRequest::BadOptions},
        {{"start_task", "--version"}, StartRequest::BadOptions},
        {{"--data=/srv/x"}, StartRequest::BadOptions},
        {{"-c"}, StartRequest::BadOptions},
    };
    // The arguments are joined into one text so that a failure names its row.
    for (const auto& c : cases) {
        const std::vector<const char*> argv = Arguments(c.arguments);
        std::string line;
        for (const char* argument : c.arguments) line += std::string(argument) + " ";
        EXPECT_EQ(StartRequestOf(static_cast<int>(argv.size() - 1), argv.data()), c.request) << line;
    }
}

TEST(CommandLine, StatusOptionsInShortLongAndEqualsForms) {
    // The ranges must come back exactly as typed, the value after "=" must keep its space, and
    // "--status" may stand between the other options.
    const std::vector<const char*> argv =
        Arguments({"-w", "~:3", "--status", "--critical", "@0:60", "--data=/srv/horolan data"});
    const StatusOptions options = StatusOptionsOf(static_cast<int>(argv.size() - 1), argv.data());
    EXPECT_EQ(options.error, "");
    EXPECT_EQ(options.warning, "~:3");
    EXPECT_EQ(options.critical, "@0:60");
    EXPECT_EQ(options.dataDirectory, "/srv/horolan data");

    // An option at the end of the line lacks its value; a word or an option that is not known is
    // quoted in the error.
    const struct {
        std::initializer_list<const char*> arguments;
        const char* error;
    } bad[] = {
        {{"--status", "-c"}, "после -c нет значения"},
        {{"--status", "start_task"}, "неизвестный аргумент «start_task»"},
        {{"--status", "--verbose"}, "неизвестный аргумент «--verbose»"},
    };
    for (const auto& c : bad) {
        const std::vector<const char*> args = Arguments(c.arguments);
        EXPECT_EQ(StatusOptionsOf(static_cast<int>(args.size() - 1), args.data()).error, c.error);
    }
}

}  // namespace
