// horolan-boardsim: plays the controller boards of a site on loopback addresses, for the tests,
// the benchmarks and the demo. See README.md for the site file and the fault modes.

#include "store/cp1251.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

const std::set<std::string> kModes = {
    "none",        "offline", "slow",         "no_systime",      "bad_systime",  "rtc_fails",
    "http_error",  "silent",  "trickle",      "huge_reply",      "huge_login",   "invalid_http",
    "close_mid_reply", "many_cookies"};
// Modes played on a bare socket: they break HTTP itself.
const std::set<std::string> kRawModes = {"silent", "trickle", "invalid_http"};

constexpr std::size_t kHugeReplyBytes = 100u * 1024 * 1024;
constexpr std::size_t kMaxSessions = 1024;
constexpr std::size_t kMaxRecordedRequests = 10000;
constexpr std::size_t kMaxRawConnections = 64;

double Now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

struct Endpoint {
    std::string host;
    int port = 0;
};

Endpoint ParseEndpoint(const std::string& text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("address without port: " + text);
    Endpoint endpoint{text.substr(0, colon), std::stoi(text.substr(colon + 1))};
    in_addr probe{};
    if (inet_pton(AF_INET, endpoint.host.c_str(), &probe) != 1 || endpoint.port < 0 ||
        endpoint.port > 65535)
        throw std::runtime_error("bad IPv4 address: " + text);
    return endpoint;
}

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 0x0F];
    }
    return hex;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string FormDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The JSON command of a request body: "json=" + percent-encoded Windows-1251 JSON, one zero
// byte after it. Returns a discarded value when the body is not that.
json DecodeCommand(std::string body) {
    if (!body.empty() && body.back() == '\0') body.pop_back();
    if (body.compare(0, 5, "json=") != 0) return json(json::value_t::discarded);
    return json::parse(Cp1251ToUtf8(FormDecode(body.substr(5))), nullptr, false);
}

std::string RandomToken() {
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mutex);
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx",
                  static_cast<unsigned long long>(generator()),
                  static_cast<unsigned long long>(generator()));
    return text;
}

// Session tokens offered in a Cookie header.
std::vector<std::string> SessionCookies(const std::string& header) {
    std::vector<std::string> tokens;
    std::size_t pos = 0;
    while (pos <= header.size()) {
        std::size_t end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        std::string item = header.substr(pos, end - pos);
        const std::size_t first = item.find_first_not_of(' ');
        if (first != std::string::npos && item.compare(first, 8, "session=") == 0)
            tokens.push_back(item.substr(first + 8));
        pos = end + 1;
    }
    return tokens;
}

struct BoardConfig {
    std::string name;
    Endpoint endpoint;
    std::string login;
    std::string password;
    double offset = 0;
    double drift = 0;  // seconds gained per real second
    bool hasRtc = false;
    long long rtc = 0;
    std::string mode = "none";
    std::string systimeText;  // raw "systime" value of bad_systime
    int httpStatus = 500;     // status of every command reply in http_error
    double slowSeconds = 1.5;
    bool inSilentRange = false;  // played with the rest of its range by one thread
};

BoardConfig ReadBoardConfig(const json& item) {
    BoardConfig config;
    config.name = item.at("name").get<std::string>();
    config.endpoint = ParseEndpoint(item.value("address", std::string("127.0.0.1:0")));
    config.login = item.value("login", std::string());
    config.password = item.value("password", std::string());
    config.offset = item.value("offset", 0.0);
    config.drift = item.value("drift", 0.0);
    if (item.contains("rtc")) {
        config.hasRtc = true;
        config.rtc = item.at("rtc").get<long long>();
    }
    config.mode = item.value("mode", std::string("none"));
    if (!kModes.count(config.mode)) throw std::runtime_error("unknown mode: " + config.mode);
    config.systimeText = item.value("systime_text", std::string("\"abc\""));
    config.httpStatus = item.value("http_status", 500);
    config.slowSeconds = item.value("slow_seconds", 1.5);
    return config;
}

// One simulated board: its clock, RTC, sessions and the requests it received.
class Board {
public:
    explicit Board(BoardConfig config) : config_(std::move(config)) {
        const double now = Now();
        clockBase_ = now + config_.offset;
        clockRealBase_ = now;
        rtcBase_ = config_.hasRtc ? static_cast<double>(config_.rtc) : clockBase_;
        rtcRealBase_ = now;
    }

    const BoardConfig& config() const { return config_; }
    void SetAddress(const std::string& address) { address_ = address; }
    const std::string& address() const { return address_; }

    json State() {
        std::lock_guard<std::mutex> lock(mutex_);
        const double now = Now();
        const double clock = ClockAt(now);
        return {{"name", config_.name},
                {"address", address_},
                {"mode", config_.mode},
                {"clock", static_cast<long long>(std::floor(clock))},
                {"rtc", static_cast<long long>(std::floor(rtcBase_ + (now - rtcRealBase_)))},
                {"offset", clock - now},
                {"offset_ms", std::round((clock - now) * 1000)},
                {"requests", requests_}};
    }

    void Handle(const httplib::Request& req, httplib::Response& res) {
        const double arrived = Now();
        const json command = DecodeCommand(req.body);
        const std::string cmd =
            command.is_object() && command.contains("cmd") && command["cmd"].is_string()
                ? command["cmd"].get<std::string>()
                : std::string();
        Record(req, command, cmd, arrived);

        if (config_.mode == "slow")
            std::this_thread::sleep_for(std::chrono::duration<double>(config_.slowSeconds));
        if (command.is_discarded() || cmd.empty()) {
            Reply(res, 400, {{"error", "bad request"}});
        } else if (cmd == "login") {
            Login(command, res);
        } else if (!HasSession(req.get_header_value("Cookie"))) {
            Reply(res, 401, {{"error", "not authorised"}});
        } else if (config_.mode == "http_error") {
            Reply(res, config_.httpStatus, {{"error", "internal error"}});
        } else if (config_.mode == "close_mid_reply") {
            DropMidReply(res, "{\"result\":\"ok\",\"systime\":");
        } else if (cmd == "setSysTime") {
            SetSysTime(command, arrived, res);
        } else if (cmd == "sys2hwclock") {
            if (config_.mode == "rtc_fails") {
                DropMidReply(res, "");
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            rtcBase_ = ClockAt(Now());
            rtcRealBase_ = Now();
            Reply(res, 200, {{"result", "ok"}});
        } else if (cmd == "ntplist") {
            Ntplist(res);
        } else {
            Reply(res, 200, {{"error", "unknown command"}});
        }
    }

private:
    double ClockAt(double now) const {
        return clockBase_ + (now - clockRealBase_) * (1 + config_.drift);
    }

    static void Reply(httplib::Response& res, int status, const json& body) {
        res.status = status;
        res.set_content(body.dump(), "application/json");
    }

    // Sends the headers and `part` of a longer body, then closes the connection.
    static void DropMidReply(httplib::Response& res, const std::string& part) {
        res.set_content_provider(
            part.size() + 100, "application/json",
            [part](std::size_t, std::size_t, httplib::DataSink& sink) {
                if (!part.empty()) sink.write(part.data(), part.size());
                return false;
            });
    }

    void Record(const httplib::Request& req, const json& command, const std::string& cmd,
                double arrived) {
        json entry = {{"time", arrived},
                      {"method", req.method},
                      {"path", req.path},
                      {"content_type", req.get_header_value("Content-Type")},
                      {"cookie", req.get_header_value("Cookie")},
                      {"body_hex", Hex(req.body)},
                      {"command", cmd},
                      {"json", command.is_discarded() ? json() : command}};
        std::lock_guard<std::mutex> lock(mutex_);
        if (requests_.size() < kMaxRecordedRequests) requests_.push_back(std::move(entry));
    }

    void Login(const json& command, httplib::Response& res) {
        const json login = command.value("login", json());
        const json password = command.value("password", json());
        if (login != config_.login || password != config_.password) {
            Reply(res, 200, {{"error", "wrong login or password"}});
            return;
        }
        const std::string token = RandomToken();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sessions_.push_back(token);
            if (sessions_.size() > kMaxSessions) sessions_.pop_front();
        }
        res.set_header("Set-Cookie", "session=" + token + "; Path=/; HttpOnly");
        if (config_.mode == "many_cookies") {
            for (int i = 1; i < 1000; ++i)
                res.set_header("Set-Cookie", "c" + std::to_string(i) + "=x; Path=/");
        }
        if (config_.mode == "huge_login")
            StreamHugeReply(res);
        else
            Reply(res, 200, {{"result", "ok"}});
    }

    bool HasSession(const std::string& cookieHeader) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& token : SessionCookies(cookieHeader)) {
            for (const std::string& session : sessions_)
                if (session == token) return true;
        }
        return false;
    }

    // The clock shows the second received at the moment the request arrived, and runs on from
    // there with its sub-second part.
    void SetSysTime(const json& command, double arrived, httplib::Response& res) {
        const json time = command.value("time", json());
        if (!time.is_number()) {
            Reply(res, 200, {{"error", "bad time"}});
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        clockBase_ = time.get<double>();
        clockRealBase_ = arrived;
        Reply(res, 200, {{"result", "ok"}});
    }

    void Ntplist(httplib::Response& res) {
        if (config_.mode == "huge_reply") {
            StreamHugeReply(res);
            return;
        }
        std::string systime;
        if (config_.mode == "bad_systime") {
            systime = config_.systimeText;
        } else {
            std::lock_guard<std::mutex> lock(mutex_);
            systime = std::to_string(static_cast<long long>(std::floor(ClockAt(Now()))));
        }
        std::string body = "{\"ntp\":[\"0.pool.ntp.org\",\"1.pool.ntp.org\"],";
        if (config_.mode != "no_systime") body += "\"systime\":" + systime + ",";
        body += "\"timezone\":\"UTC+3\"}";
        res.status = 200;
        res.set_content(body, "application/json");
    }

    // A 100 MB body made up as it is sent, never held in memory.
    static void StreamHugeReply(httplib::Response& res) {
        res.set_content_provider(
            kHugeReplyBytes, "application/json",
            [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                static const std::string kChunk(64 * 1024, ' ');
                const std::size_t n = std::min(length, kChunk.size());
                (void)offset;
                return sink.write(kChunk.data(), n);
            });
    }

    const BoardConfig config_;
    std::string address_;
    std::mutex mutex_;
    double clockBase_ = 0;
    double clockRealBase_ = 0;
    double rtcBase_ = 0;
    double rtcRealBase_ = 0;
    std::deque<std::string> sessions_;
    json requests_ = json::array();
};

int BindSocket(const Endpoint& endpoint, std::string& address) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(endpoint.port));
    inet_pton(AF_INET, endpoint.host.c_str(), &addr.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        throw std::runtime_error("cannot bind " + endpoint.host + ":" +
                                 std::to_string(endpoint.port));
    }
    socklen_t length = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    address = endpoint.host + ":" + std::to_string(ntohs(addr.sin_port));
    return fd;
}

// Boards whose fault is in HTTP itself, played on bare listening sockets by one thread.
void RunRawBoards(std::vector<int> listeners, std::string mode) {
    static const std::string kTrickle =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 15\r\n\r\n"
        "{\"result\":\"ok\"}";
    struct Connection {
        int fd;
        std::size_t sent;
    };
    std::deque<Connection> connections;
    auto lastTick = std::chrono::steady_clock::now();
    const std::size_t first = listeners.size();
    const std::size_t maxConnections = kMaxRawConnections * listeners.size();
    for (;;) {
        std::vector<pollfd> fds;
        for (const int listener : listeners) fds.push_back({listener, POLLIN, 0});
        for (const Connection& c : connections) fds.push_back({c.fd, POLLIN, 0});
        poll(fds.data(), fds.size(), 200);

        std::vector<int> closed;
        for (std::size_t i = first; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                closed.push_back(fds[i].fd);
            } else if (mode == "invalid_http") {
                static const char kGarbage[] = "\x01\x02 this is not an answer \xFF\r\n\r\n";
                if (send(fds[i].fd, kGarbage, sizeof kGarbage - 1, MSG_NOSIGNAL) < 0) {}
                closed.push_back(fds[i].fd);
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (mode == "trickle" && now - lastTick >= std::chrono::seconds(1)) {
            lastTick = now;
            for (Connection& c : connections) {
                if (c.sent < kTrickle.size() &&
                    send(c.fd, &kTrickle[c.sent], 1, MSG_NOSIGNAL) == 1)
                    ++c.sent;
            }
        }
        for (auto it = connections.begin(); it != connections.end();) {
            bool isClosed = false;
            for (const int fd : closed) isClosed = isClosed || fd == it->fd;
            if (isClosed) {
                close(it->fd);
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
        for (std::size_t i = 0; i < first; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            const int fd = accept(listeners[i], nullptr, nullptr);
            if (fd < 0) continue;
            connections.push_back({fd, 0});
            if (connections.size() > maxConnections) {
                close(connections.front().fd);
                connections.pop_front();
            }
        }
    }
}

std::unique_ptr<httplib::Server> NewServer() {
    auto server = std::make_unique<httplib::Server>();
    // Small pools keep a site of a few hundred boards within a sane number of threads.
    server->new_task_queue = [] { return new httplib::ThreadPool(2); };
    server->set_keep_alive_timeout(2);
    server->set_payload_max_length(64 * 1024);
    // A reply goes out as two writes, headers then body; with Nagle the body waited for the
    // client's delayed ACK, about 40 ms on every kept-alive command.
    server->set_tcp_nodelay(true);
    return server;
}

void Usage() {
    std::cerr << "usage: horolan-boardsim --site FILE [--control IP:PORT]\n";
}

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

// A site of a thousand boards holds a socket per board and per connection, more than the
// usual soft limit of open files.
void RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    RaiseOpenFileLimit();
    YieldToTheProgramOnWaking();
    std::string sitePath;
    std::string controlText;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--site" && i + 1 < argc) {
            sitePath = argv[++i];
        } else if (arg == "--control" && i + 1 < argc) {
            controlText = argv[++i];
        } else {
            Usage();
            return 2;
        }
    }
    if (sitePath.empty()) {
        Usage();
        return 2;
    }

    std::vector<std::unique_ptr<Board>> boards;
    std::vector<std::unique_ptr<httplib::Server>> servers;
    std::vector<std::thread> threads;
    std::unique_ptr<httplib::Server> control = NewServer();
    std::string controlAddress;
    try {
        std::ifstream in(sitePath);
        if (!in) throw std::runtime_error("cannot read " + sitePath);
        const json site = json::parse(in);
        if (controlText.empty()) controlText = site.value("control", std::string("127.0.0.1:0"));
        std::set<std::string> names;
        for (const json& item : site.at("boards")) {
            BoardConfig config = ReadBoardConfig(item);
            if (!names.insert(config.name).second)
                throw std::runtime_error("duplicate board name: " + config.name);
            boards.push_back(std::make_unique<Board>(std::move(config)));
        }
        std::vector<int> silentRange;
        if (site.contains("silent_range")) {
            const json& range = site.at("silent_range");
            const Endpoint first = ParseEndpoint(range.value("address", std::string("127.0.0.1:0")));
            const std::string name = range.value("name", std::string("silent"));
            const int count = range.at("count").get<int>();
            for (int i = 0; i < count; ++i) {
                BoardConfig config;
                config.name = name + std::to_string(i + 1);
                config.endpoint = {first.host, first.port == 0 ? 0 : first.port + i};
                config.mode = "silent";
                config.inSilentRange = true;
                if (!names.insert(config.name).second)
                    throw std::runtime_error("duplicate board name: " + config.name);
                boards.push_back(std::make_unique<Board>(std::move(config)));
            }
        }

        for (const auto& board : boards) {
            const BoardConfig& config = board->config();
            std::string address;
            if (config.mode == "offline" || kRawModes.count(config.mode)) {
                // Offline: the port is bound but never listened on, so connections are refused.
                const int fd = BindSocket(config.endpoint, address);
                if (config.mode != "offline") {
                    if (listen(fd, 16) != 0) throw std::runtime_error("listen failed");
                    if (config.inSilentRange)
                        silentRange.push_back(fd);
                    else
                        threads.emplace_back(RunRawBoards, std::vector<int>{fd}, config.mode);
                }
            } else {
                auto server = NewServer();
                Board* target = board.get();
                server->Post("/api.php", [target](const httplib::Request& req,
                                                  httplib::Response& res) {
                    target->Handle(req, res);
                });
                int port = config.endpoint.port;
                if (port == 0)
                    port = server->bind_to_any_port(config.endpoint.host);
                else if (!server->bind_to_port(config.endpoint.host, port))
                    port = -1;
                if (port < 0)
                    throw std::runtime_error("cannot bind " + config.endpoint.host + ":" +
                                             std::to_string(config.endpoint.port));
                address = config.endpoint.host + ":" + std::to_string(port);
                threads.emplace_back([s = server.get()] { s->listen_after_bind(); });
                servers.push_back(std::move(server));
            }
            board->SetAddress(address);
        }
        if (!silentRange.empty()) threads.emplace_back(RunRawBoards, silentRange, "silent");

        const Endpoint controlEndpoint = ParseEndpoint(controlText);
        int controlPort = controlEndpoint.port;
        if (controlPort == 0)
            controlPort = control->bind_to_any_port(controlEndpoint.host);
        else if (!control->bind_to_port(controlEndpoint.host, controlPort))
            controlPort = -1;
        if (controlPort < 0) throw std::runtime_error("cannot bind control " + controlText);
        controlAddress = controlEndpoint.host + ":" + std::to_string(controlPort);
    } catch (const std::exception& e) {
        std::cerr << "horolan-boardsim: " << e.what() << "\n";
        std::_Exit(2);
    }

    std::mutex quitMutex;
    std::condition_variable quitSignal;
    bool quit = false;
    control->Get("/sim/state", [&boards](const httplib::Request&, httplib::Response& res) {
        json state = {{"boards", json::array()}};
        for (const auto& board : boards) state["boards"].push_back(board->State());
        res.set_content(state.dump(-1, ' ', false, json::error_handler_t::replace),
                        "application/json");
    });
    control->Post("/sim/quit", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"result\":\"ok\"}", "application/json");
        std::lock_guard<std::mutex> lock(quitMutex);
        quit = true;
        quitSignal.notify_all();
    });
    std::thread controlThread([&control] { control->listen_after_bind(); });

    for (const auto& board : boards)
        std::cout << "board " << board->config().name << " " << board->address() << "\n";
    std::cout << "control " << controlAddress << "\n" << "ready" << std::endl;

    {
        std::unique_lock<std::mutex> lock(quitMutex);
        quitSignal.wait(lock, [&quit] { return quit; });
    }
    // Let the quit reply go out; the boards' threads end with the process.
    control->stop();
    controlThread.join();
    std::fflush(stdout);
    std::_Exit(0);
}
