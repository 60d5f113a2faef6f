#pragma once
// The simulator's control server: `GET /sim/state` tells every board's clock, RTC and requests,
// and the requests each NTP server received;
// `POST /sim/quit` ends the simulator.

#include "board.h"
#include "ntp_server.h"
#include "site.h"

#include <httplib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ControlServer {
public:
    ControlServer(const std::vector<std::unique_ptr<Board>>& boards,
                  const std::vector<std::unique_ptr<NtpServer>>& ntpServers);

    // Binds the endpoint and returns "ip:port"; throws std::runtime_error when it cannot.
    std::string Bind(const Endpoint& endpoint);
    // Serves until a quit request has been answered.
    void RunUntilQuit();

private:
    httplib::Server server_;
    std::mutex mutex_;
    std::condition_variable quitSignal_;
    bool quit_ = false;
};
