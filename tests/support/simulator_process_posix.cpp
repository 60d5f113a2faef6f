/*
 * Runs the simulator as a child process with its standard output on a pipe, and gathers what it
 * prints in announcement_ until "ready\n" turns up or 20 seconds pass. The constructor leaves the
 * pid and the pipe's read end in Running, and the destructor uses them to stop the child and reap
 * it. The site file goes by its path, as the child stays in the tests' current folder.
 */
#include "support/simulator_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

struct SimulatorProcess::Running {
    pid_t pid = -1;
    int output = -1;
};

SimulatorProcess::SimulatorProcess(const std::string& simulator, const std::string& directory)
    : running_(std::make_unique<Running>()) {
    const std::string sitePath = directory + "/site.json";
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    running_->pid = fork();
    if (running_->pid < 0) throw std::runtime_error("fork failed");
    if (running_->pid == 0) {
        // The copy made by dup2 lacks close-on-exec, so standard output outlives execl while both
        // pipe ends close.
        dup2(fds[1], STDOUT_FILENO);
        execl(simulator.c_str(), simulator.c_str(), "--site", sitePath.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // While the parent held a write end, read would never report the end of output from a
    // simulator that died early.
    close(fds[1]);
    running_->output = fds[0];

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (announcement_.find("ready\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd pfd{running_->output, POLLIN, 0};
        char buffer[4096];
        ssize_t n = 0;
        if (left.count() > 0 && poll(&pfd, 1, static_cast<int>(left.count())) > 0)
            n = read(running_->output, buffer, sizeof buffer);
        if (n <= 0) {
            // A constructor that throws gets no destructor call, so the child is ended and reaped
            // here.
            kill(running_->pid, SIGKILL);
            waitpid(running_->pid, nullptr, 0);
            close(running_->output);
            throw std::runtime_error("board simulator did not start: " + announcement_);
        }
        announcement_.append(buffer, static_cast<std::size_t>(n));
    }
}

SimulatorProcess::~SimulatorProcess() {
    kill(running_->pid, SIGTERM);
    waitpid(running_->pid, nullptr, 0);
    close(running_->output);
}
