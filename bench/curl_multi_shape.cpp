// A minimal libcurl multi client of the synchronisation run's shape, with nothing of the program
// in it: for each board of a list, a login, a time request, a second login and the RTC request,
// each request with the run's time-outs of one second, at most N boards in conversation at once,
// one easy handle per board; one loop of curl_multi_perform and curl_multi_poll, or, with
// --socket-wait, one loop of curl_multi_socket_action that waits on the sockets libcurl names in
// one poll() (WSAPoll on Windows), as the program's loop does. Built for Linux and for Windows,
// so that the cost of the platform (or of Wine) under such a loop shows apart from the
// program's own.
//
//   horolan-curl-multi-shape [--socket-wait] ADDRESSES [N]
//
// ADDRESSES: a file of "ip:port" lines, one board each. Prints one line: how many boards got all
// four requests answered, the failed requests by step and libcurl result, the run's time and how
// much of it went into waiting and into driving the transfers.

#include <curl/curl.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* const kSteps[] = {"login", "setSysTime", "login", "sys2hwclock"};
constexpr int kStepCount = 4;

std::string Encode(const std::string& json) {
    std::string out = "json=";
    char escaped[4];
    for (const unsigned char c : json) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

struct Board {
    std::string url;
    CURL* handle = nullptr;
    int step = 0;
    std::string body;
};

void Prepare(Board& board) {
    switch (board.step) {
    case 0:
    case 2: board.body = Encode(R"({"cmd":"login","login": "admin","password":"demo"})"); break;
    case 1: board.body = Encode(R"({"cmd":"setSysTime","time":)" + std::to_string(std::time(nullptr)) + "}"); break;
    default: board.body = Encode(R"({"cmd":"sys2hwclock"})"); break;
    }
    CURL* handle = board.handle;
    curl_easy_setopt(handle, CURLOPT_URL, board.url.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, board.body.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(board.body.size() + 1));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 1L);
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PRIVATE, &board);
}

// The sockets libcurl asks to be watched, and the time its timer is due.
struct SocketWait {
#ifdef _WIN32
    std::vector<WSAPOLLFD> sockets;
#else
    std::vector<pollfd> sockets;
#endif
    long timerMs = -1;

    static int OnSocket(CURL*, curl_socket_t socket, int what, void* wait, void*) {
        auto& sockets = static_cast<SocketWait*>(wait)->sockets;
        const auto found = std::find_if(sockets.begin(), sockets.end(), [&](const auto& s) { return s.fd == socket; });
        if (what == CURL_POLL_REMOVE) {
            if (found != sockets.end()) sockets.erase(found);
            return 0;
        }
        const short events = static_cast<short>(((what & CURL_POLL_IN) ? POLLIN : 0) | ((what & CURL_POLL_OUT) ? POLLOUT : 0));
        if (found != sockets.end()) {
            found->events = events;
        } else {
            sockets.push_back({});
            sockets.back().fd = socket;
            sockets.back().events = events;
        }
        return 0;
    }
    static int OnTimer(CURLM*, long milliseconds, void* wait) {
        static_cast<SocketWait*>(wait)->timerMs = milliseconds;
        return 0;
    }

    // Drives the sockets found ready within `milliseconds` and libcurl's timer.
    void Drive(CURLM* multi, int milliseconds, Clock::duration& inWait, Clock::duration& inDrive) {
        if (timerMs >= 0 && timerMs < milliseconds) milliseconds = static_cast<int>(timerMs);
        const auto before = Clock::now();
#ifdef _WIN32
        const int ready = sockets.empty() ? (Sleep(static_cast<DWORD>(milliseconds)), 0)
                                          : WSAPoll(sockets.data(), static_cast<ULONG>(sockets.size()), milliseconds);
#else
        const int ready = poll(sockets.data(), sockets.size(), milliseconds);
#endif
        const auto waited = Clock::now();
        inWait += waited - before;
        std::vector<std::pair<curl_socket_t, int>> actions;
        if (ready > 0)
            for (const auto& socket : sockets) {
                if (!socket.revents) continue;
                int action = 0;
                if (socket.revents & (POLLIN | POLLHUP)) action |= CURL_CSELECT_IN;
                if (socket.revents & POLLOUT) action |= CURL_CSELECT_OUT;
                if (socket.revents & (POLLERR | POLLHUP)) action |= CURL_CSELECT_ERR;
                actions.emplace_back(socket.fd, action);
            }
        int running = 0;
        for (const auto& [socket, action] : actions) curl_multi_socket_action(multi, socket, action, &running);
        curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
        inDrive += Clock::now() - waited;
    }
};

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

}  // namespace

int main(int argc, char** argv) {
    const bool socketWait = argc > 1 && std::string(argv[1]) == "--socket-wait";
    if (socketWait) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [--socket-wait] ADDRESSES [N]\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1]);
    const int parallel = argc > 2 ? std::max(1, std::atoi(argv[2])) : 128;
    std::vector<Board> boards;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        boards.emplace_back();
        boards.back().url = "http://" + line + "/api.php";
    }
    if (boards.empty()) {
        std::fprintf(stderr, "no addresses in %s\n", argv[1]);
        return 2;
    }

    curl_global_init(CURL_GLOBAL_ALL);
    CURLM* multi = curl_multi_init();
    SocketWait wait;
    if (socketWait) {
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &SocketWait::OnSocket);
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, &wait);
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &SocketWait::OnTimer);
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, &wait);
    }
    std::map<std::pair<int, int>, int> failures;  // (step, result) -> requests
    int answered = 0;
    int inFlight = 0;
    std::size_t next = 0;
    long polls = 0;
    Clock::duration inPoll{}, inPerform{};
    const auto start = Clock::now();
    while (next < boards.size() || inFlight > 0) {
        while (inFlight < parallel && next < boards.size()) {
            Board& board = boards[next++];
            board.handle = curl_easy_init();
            Prepare(board);
            curl_multi_add_handle(multi, board.handle);
            ++inFlight;
        }
        if (socketWait) {
            wait.Drive(multi, 0, inPoll, inPerform);  // starts what was just added
        } else {
            int running = 0;
            const auto before = Clock::now();
            curl_multi_perform(multi, &running);
            inPerform += Clock::now() - before;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            Board* board = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &board);
            const CURLcode result = message->data.result;
            curl_multi_remove_handle(multi, board->handle);
            if (result == CURLE_OK && ++board->step < kStepCount) {
                Prepare(*board);
                curl_multi_add_handle(multi, board->handle);
                continue;
            }
            if (result == CURLE_OK) ++answered;
            else ++failures[{board->step, static_cast<int>(result)}];
            curl_easy_cleanup(board->handle);
            board->handle = nullptr;
            --inFlight;
        }
        if (socketWait) {
            wait.Drive(multi, 100, inPoll, inPerform);
        } else {
            const auto before = Clock::now();
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
            inPoll += Clock::now() - before;
        }
        ++polls;
    }
    const double total = Seconds(Clock::now() - start);
    curl_multi_cleanup(multi);
    curl_global_cleanup();

    std::printf("%s: boards %zu, all four answered %d, time %.2f s (waits %.2f s in %ld, driving %.2f s)",
                socketWait ? "socket_action and one poll" : "curl_multi_perform and curl_multi_poll", boards.size(),
                answered, total, Seconds(inPoll), polls, Seconds(inPerform));
    for (const auto& [key, count] : failures)
        std::printf(", %s failed with %d (%s): %d", kSteps[key.first], key.second,
                    curl_easy_strerror(static_cast<CURLcode>(key.second)), count);
    std::printf("\n");
    return 0;
}
