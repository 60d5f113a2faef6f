#pragma once
// A simulated NTP server (server mode of RFC 5905 over UDP), played on a thread of its own; see
// NtpServerConfig for what it can be made to do.

#include "site.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <random>
#include <string>
#include <vector>

class NtpServer {
public:
    // Binds the UDP socket; throws std::runtime_error when it cannot.
    explicit NtpServer(NtpServerConfig config);
    ~NtpServer();
    NtpServer(const NtpServer&) = delete;
    NtpServer& operator=(const NtpServer&) = delete;

    const NtpServerConfig& config() const { return config_; }
    const std::string& address() const { return address_; }
    // Starts the thread that answers; it runs until the process ends.
    void Start();
    // {"name","address","mode","offset","requests":[arrival times]}.
    nlohmann::json State();

private:
    void Serve();
    double NetworkDelay();

    const NtpServerConfig config_;
    int fd_ = -1;
    std::string address_;
    std::mutex mutex_;
    std::vector<double> arrivals_;
    std::mt19937_64 random_{std::random_device{}()};
};
