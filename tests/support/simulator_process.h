#pragma once
// The board simulator running as its own process until the object goes.

#include <memory>
#include <string>

class SimulatorProcess {
public:
    // Starts `simulator --site site.json` in `directory` (which holds site.json) and waits until
    // it has announced itself (see tools/boardsim/README.md); throws std::runtime_error if it
    // does not.
    SimulatorProcess(const std::string& simulator, const std::string& directory);
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // The announcement: "board <name> <ip:port>" lines, "control <ip:port>", "ready".
    const std::string& Announcement() const { return announcement_; }

private:
    struct Running;
    std::unique_ptr<Running> running_;
    std::string announcement_;
};
