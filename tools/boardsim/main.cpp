// horolan-boardsim: plays the controller boards of a site on loopback addresses, for the tests,
// the benchmarks and the demo. See README.md for the site file and the fault modes.

#include "control_server.h"
#include "ntp_server.h"
#include "site.h"
#include "site_player.h"

#include <sched.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The boards of a site have processors of their own. Played on the machine of the program they
// answer, their threads must not take the processor from it each time a request wakes one,
// or the program's timing would be the simulator's: batch threads keep their fair share of the
// processor but never preempt another thread on waking. Set before any thread starts, so that
// every thread inherits it.
void YieldToTheProgramOnWaking() {
    sched_param param{};
    if (sched_setscheduler(0, SCHED_BATCH, &param) != 0)
        std::cerr << "horolan-boardsim: batch scheduling not available, running as a normal process\n";
}

// A large site holds a socket per board and per connection, more than the usual soft limit of
// open files.
void RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

bool ReadArguments(int argc, char** argv, std::string& sitePath, std::string& control) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--site" && i + 1 < argc)
            sitePath = argv[++i];
        else if (arg == "--control" && i + 1 < argc)
            control = argv[++i];
        else
            return false;
    }
    return !sitePath.empty();
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    RaiseOpenFileLimit();
    YieldToTheProgramOnWaking();
    std::string sitePath;
    std::string controlText;
    if (!ReadArguments(argc, argv, sitePath, controlText)) {
        std::cerr << "usage: horolan-boardsim --site FILE [--control IP:PORT]\n";
        return 2;
    }
    try {
        const SiteConfig site = ReadSite(sitePath, controlText);
        SitePlayer player(site.boards);
        std::vector<std::unique_ptr<NtpServer>> ntpServers;
        for (const NtpServerConfig& config : site.ntpServers) ntpServers.push_back(std::make_unique<NtpServer>(config));
        ControlServer control(player.boards(), ntpServers);
        const std::string controlAddress = control.Bind(site.control);
        player.Start();
        for (const auto& server : ntpServers) server->Start();
        for (const auto& board : player.boards())
            std::cout << "board " << board->config().name << " " << board->address() << "\n";
        for (const auto& server : ntpServers)
            std::cout << "ntp " << server->config().name << " " << server->address() << "\n";
        std::cout << "control " << controlAddress << "\n" << "ready" << std::endl;
        control.RunUntilQuit();
    } catch (const std::exception& e) {
        std::cerr << "horolan-boardsim: " << e.what() << "\n";
        std::_Exit(2);
    }
    // The boards' threads end with the process.
    std::fflush(stdout);
    std::_Exit(0);
}
