/*
 * Serves the simulator's state and its quit command over HTTP while the calling thread sleeps. The
 * constructor sets up the routes, Bind must then succeed, and RunUntilQuit listens on a second
 * thread until the quit handler sets quit_ and signals.
 */
#include "control_server.h"

#include <stdexcept>
#include <thread>

using nlohmann::json;

ControlServer::ControlServer(const std::vector<std::unique_ptr<Board>>& boards,
                             const std::vector<std::unique_ptr<NtpServer>>& ntpServers) {
    server_.new_task_queue = [] { return new httplib::ThreadPool(2); };
    server_.set_keep_alive_timeout(2);
    server_.set_payload_max_length(64 * 1024);
    server_.set_tcp_nodelay(true);
    // The handler keeps references to both vectors, so they must outlive this server.
    server_.Get("/sim/state", [&boards, &ntpServers](const httplib::Request&, httplib::Response& res) {
        json state = {{"boards", json::array()}, {"ntp_servers", json::array()}};
        for (const auto& board : boards) state["boards"].push_back(board->State());
        for (const auto& server : ntpServers) state["ntp_servers"].push_back(server->State());
        // Recorded headers may hold bytes that are not UTF-8; replacing them keeps dump from
        // throwing.
        res.set_content(state.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    });
    server_.Post("/sim/quit", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"result\":\"ok\"}", "application/json");
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        quitSignal_.notify_all();
    });
}

std::string ControlServer::Bind(const Endpoint& endpoint) {
    int port = endpoint.port;
    // Port 0 lets the system choose, and the returned address carries the port chosen.
    if (port == 0)
        port = server_.bind_to_any_port(endpoint.host);
    else if (!server_.bind_to_port(endpoint.host, port))
        port = -1;
    if (port < 0) throw std::runtime_error("cannot bind control " + endpoint.host + ":" + std::to_string(endpoint.port));
    return endpoint.host + ":" + std::to_string(port);
}

void ControlServer::RunUntilQuit() {
    std::thread listener([this] { server_.listen_after_bind(); });
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Testing quit_ covers a quit that arrives before the wait begins, as well as spurious
        // wakeups.
        quitSignal_.wait(lock, [this] { return quit_; });
    }
    // Let the quit reply go out.
    server_.stop();
    listener.join();
}
