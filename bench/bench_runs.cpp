// The check run and the synchronisation run over 200 simulated boards on loopback, one board at a
// time (what each board costs the client), against the least any client could do (one
// keep-alive libcurl handle sending the same requests) and against the shell loop of curl
// commands an administrator would write instead.

#include "bench_util.h"

#include "board/board_api.h"
#include "operations/runs.h"
#include "support/boardsim.h"
#include "support/temp_dir.h"

#include <curl/curl.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

namespace {

// Must be a multiple of kGroups, here 20 boards to a group, or the constructor would leave boards
// out of the list. Boards() also uses the number as the last part of an address, which limits it
// to 254.
constexpr int kBoards = 200;
constexpr int kGroups = 10;
constexpr int kRepeats = 9;
// Must not exceed kRepeats, because Measure calls the script only in its first rounds; the
// script's median rests on these three.
constexpr int kScriptRepeats = 3;

const char* const kLoginJson = "{\"cmd\":\"login\",\"login\": \"admin\",\"password\":\"demo\"}";

// libcurl may deliver one reply in several pieces, so each is appended. Returning any other count
// than the one received would make libcurl abort the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t count, std::string* reply) {
    reply->append(data, size * count);
    return size * count;
}

// One easy handle set up once; each request changes only the URL and the body.
class KeepAliveClient {
public:
    KeepAliveClient() : handle_(curl_easy_init()) {
        Require(handle_ != nullptr, "curl_easy_init");
        // Setting this option turns on libcurl's cookie engine, so the session cookie from a login
        // goes out with the next request on the same handle.
        curl_easy_setopt(handle_, CURLOPT_COOKIEFILE, "");
        // Keeps proxy settings in the environment from diverting requests meant for loopback.
        curl_easy_setopt(handle_, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &reply_);
    }
    ~KeepAliveClient() { curl_easy_cleanup(handle_); }
    // A copy would clean up the same handle a second time, and the handle would go on writing into
    // the first object's reply.
    KeepAliveClient(const KeepAliveClient&) = delete;
    KeepAliveClient& operator=(const KeepAliveClient&) = delete;

    // The body's terminating zero is sent too, as the program sends it.
    const std::string& Post(const std::string& url, const std::string& body) {
        // The caller gets a reference to this buffer, so a reply has to be examined before the
        // next Post clears it.
        reply_.clear();
        curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
        // libcurl does not copy the body but keeps the pointer, which stays valid because the
        // request finishes within this call.
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body.c_str());
        // Without an explicit size libcurl would stop at the terminating zero and leave it out; a
        // body of 30 characters is sent as 31 bytes.
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size() + 1));
        // This catches transport failures only. An HTTP error status still counts as done, which
        // is why the callers look into the replies.
        Require(curl_easy_perform(handle_) == CURLE_OK, "request to " + url);
        return reply_;
    }

private:
    CURL* handle_;
    std::string reply_;
};

// Built anew for every board, so that each one is sent the time at which its own request is made.
std::string SetSysTimeBody() {
    return UrlEncode("json={\"cmd\":\"setSysTime\",\"time\":" + std::to_string(std::time(nullptr)) + "}");
}

// The search resumes one character after each match, so overlapping matches count separately: "aa"
// occurs twice in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
    return count;
}

// Does the same work in three ways on the same boards. Each public method returns the seconds for
// all boards together and checks the replies only after reading the clock, so a way that skipped
// work fails instead of looking fast.
class RunBench {
public:
    RunBench() : sim_(Boards()) {
        for (int g = 0; g < kGroups; ++g) {
            GroupParams group{"G" + std::to_string(g + 1), {}};
            // Turns group and position into one running number: group 2, position 5 gives 2 * 200
            // / 10 + 5 = 45, the board named "b46". The simulator supplies the node, since it
            // knows the port that was chosen.
            for (int b = 0; b < kBoards / kGroups; ++b) group.nodes.push_back(sim_.Node(Name(g * kBoards / kGroups + b)));
            list_.groups.push_back(std::move(group));
        }
        std::string addresses;
        for (const GroupParams& group : list_.groups) {
            for (const NodeParams& node : group.nodes) {
                // The URLs and the lines of boards.txt are filled in the same order, so the
                // libcurl client and the scripts visit the boards alike.
                urls_.push_back("http://" + node.ip + "/api.php");
                addresses += node.ip + "\n";
            }
        }
        WriteWholeFile(dir_ / "boards.txt", addresses);
        // The added zero byte matches what Post sends, and curl's --data-binary passes it on
        // unchanged.
        WriteWholeFile(dir_ / "login.bin", loginBody_ + '\0');
        WriteWholeFile(dir_ / "ntplist.bin", ntplistBody_ + '\0');
        WriteWholeFile(dir_ / "sys2hwclock.bin", rtcBody_ + '\0');
        WriteWholeFile(dir_ / "check.sh", kCheckScript);
        WriteWholeFile(dir_ / "sync.sh", kSyncScript);
    }

    double Check() {
        // The check writes its readings into the list it is given. Working on a copy keeps list_
        // without board times, so the test below cannot pass on the results of an earlier repeat.
        NodeList list = list_;
        std::ostringstream log;
        const auto start = BenchClock::now();
        Require(RunCheck(list, log, nullptr, 1), "check run");
        const double seconds = SecondsSince(start);
        for (const GroupParams& group : list.groups)
            for (const NodeParams& node : group.nodes) Require(!node.boardTime.empty(), "check of " + node.ip);
        return seconds;
    }

    double CheckLimit() {
        const auto start = BenchClock::now();
        // Created after the clock has started, so setting up the handle counts towards the limit.
        KeepAliveClient client;
        std::size_t answered = 0;
        for (const std::string& url : urls_) {
            // The login has to come first, as it brings the cookie for the command that follows;
            // together they make the two requests per board given to Report.
            client.Post(url, loginBody_);
            answered += client.Post(url, ntplistBody_).find("systime") != std::string::npos;
        }
        const double seconds = SecondsSince(start);
        Require(answered == urls_.size(), "ntplist replies of the libcurl client");
        return seconds;
    }

    double CheckScript() {
        const double seconds = RunScript("check.sh");
        // The script discards the login replies, so out.txt should hold exactly one "systime" per
        // board.
        Require(Occurrences(ReadWholeFile(dir_ / "out.txt"), "systime") == urls_.size(), "ntplist replies of the script");
        return seconds;
    }

    double Sync() {
        std::ostringstream log;
        const auto start = BenchClock::now();
        // The 1 keeps the run to one board at a time, like the client and the script it is
        // compared with.
        const SyncCounts counts = RunSync(list_, log, nullptr, 1);
        const double seconds = SecondsSince(start);
        Require(counts.set == kBoards, "synchronisation run");
        return seconds;
    }

    double SyncLimit() {
        const auto start = BenchClock::now();
        KeepAliveClient client;
        std::size_t set = 0;
        for (const std::string& url : urls_) {
            client.Post(url, loginBody_);
            // Only this reply is checked. The second login and the clock write after it bring the
            // total to four requests per board.
            set += client.Post(url, SetSysTimeBody()).find("ok") != std::string::npos;
            client.Post(url, loginBody_);
            client.Post(url, rtcBody_);
        }
        const double seconds = SecondsSince(start);
        Require(set == urls_.size(), "setSysTime replies of the libcurl client");
        return seconds;
    }

    double SyncScript() {
        const double seconds = RunScript("sync.sh");
        // Two replies per board reach out.txt, one to setSysTime and one to sys2hwclock, so 200
        // boards must give 400.
        Require(Occurrences(ReadWholeFile(dir_ / "out.txt"), "\"ok\"") == 2 * urls_.size(), "replies of the script");
        return seconds;
    }

private:
    static std::string Name(int number) { return "b" + std::to_string(number + 1); }

    // Every board on an address of its own, as on a site, with a free port.
    static std::vector<SimBoard> Boards() {
        std::vector<SimBoard> boards;
        for (int i = 0; i < kBoards; ++i) {
            SimBoard board;
            board.name = Name(i);
            board.address = "127.0.1." + std::to_string(i + 1) + ":0";
            boards.push_back(board);
        }
        return boards;
    }

    double RunScript(const std::string& script) {
        // An old cookie jar is removed first, so every run starts without a session. Bash is named
        // because the time format in the synchronisation script is its own.
        const std::string command = "cd '" + dir_.path() + "' && rm -f jar.txt && bash " + script + " > out.txt";
        const auto start = BenchClock::now();
        // The loops end in echo, so this status mainly tells that the script ran; whether the
        // boards answered is settled by the callers' counts.
        Require(std::system(command.c_str()) == 0, script);
        return SecondsSince(start);
    }

    // The scripts keep the session cookie in a cookie jar file between the login and the command.
    static constexpr const char* kCheckScript =
        "while read -r ip; do\n"
        "  curl -s --noproxy '*' -o /dev/null -c jar.txt --data-binary @login.bin \"http://$ip/api.php\"\n"
        "  curl -s --noproxy '*' -b jar.txt --data-binary @ntplist.bin \"http://$ip/api.php\"; echo\n"
        "done < boards.txt\n";
    // In the printf format "%%" stands for one percent sign, "%(%s)T" with -1 gives the current
    // time in seconds, and the final escape adds the zero byte. The shell thus stamps the time for
    // each board, as SetSysTimeBody does.
    static constexpr const char* kSyncScript =
        "while read -r ip; do\n"
        "  curl -s --noproxy '*' -o /dev/null -c jar.txt --data-binary @login.bin \"http://$ip/api.php\"\n"
        "  printf 'json=%%7B%%22cmd%%22%%3A%%22setSysTime%%22%%2C%%22time%%22%%3A%(%s)T%%7D\\0' -1 |\n"
        "    curl -s --noproxy '*' -b jar.txt --data-binary @- \"http://$ip/api.php\"; echo\n"
        "  curl -s --noproxy '*' -o /dev/null -c jar.txt --data-binary @login.bin \"http://$ip/api.php\"\n"
        "  curl -s --noproxy '*' -b jar.txt --data-binary @sys2hwclock.bin \"http://$ip/api.php\"; echo\n"
        "done < boards.txt\n";

    BoardSim sim_;
    TempDir dir_;
    NodeList list_;
    std::vector<std::string> urls_;
    // The three bodies are ready before the constructor's own code runs, which writes them to the
    // files the scripts send.
    std::string loginBody_ = UrlEncode(std::string("json=") + kLoginJson);
    std::string ntplistBody_ = UrlEncode("json={\"cmd\":\"ntplist\"}");
    std::string rtcBody_ = UrlEncode("json={\"cmd\":\"sys2hwclock\"}");
};

// Holds the seconds of whole runs, not of single boards; Report does the division.
struct Figures {
    std::vector<double> run, limit, script;
};

// Interleaved, so that a change in the machine's load falls on all three alike.
Figures Measure(const std::function<double()>& run, const std::function<double()>& limit,
                const std::function<double()>& script) {
    Figures figures;
    // One untimed round of each, so that first-time costs stay out of the medians. The script gets
    // no such round.
    run();
    limit();
    for (int i = 0; i < kRepeats; ++i) {
        figures.run.push_back(run());
        figures.limit.push_back(limit());
        if (i < kScriptRepeats) figures.script.push_back(script());
    }
    return figures;
}

void Report(const std::string& what, int requestsPerBoard, const Figures& figures) {
    // A median run of 1 s over 200 boards is reported as 5 ms per board.
    const double run = Median(figures.run) / kBoards;
    const double limit = Median(figures.limit) / kBoards;
    const double script = Median(figures.script) / kBoards;
    const std::string name = what + ", " + std::to_string(kBoards) + " boards, Parallel=1, per board";
    const std::string requests = std::to_string(requestsPerBoard * kBoards) + " requests";
    // The target is derived from this session's own measurement: a limit of 1 ms per board allows
    // the program 1.3 ms.
    PrintRow(name + " vs libcurl", Ms(run), run, "<= 1.3 x limit = " + Ms(1.3 * limit), 1.3 * limit,
             "limit: one keep-alive libcurl handle, " + requests + ": " + Ms(limit) + "/board; run/limit " +
                 Format("%.2f", run / limit));
    // Here the target is a fifth of the script's time, so 20 ms per board in the script allows 4
    // ms.
    PrintRow(name + " vs curl script", Ms(run), run, "<= script / 5 = " + Ms(script / 5), script / 5,
             "shell loop of curl commands with a cookie jar: " + Ms(script) + "/board; script/run " +
                 Format("%.1f", script / run));
}

}  // namespace

int main() {
    try {
        // Done before any handle is created, because libcurl's global set-up is best finished
        // before other threads may use it.
        curl_global_init(CURL_GLOBAL_DEFAULT);
        Say("starting " + std::to_string(kBoards) + " simulated boards");
        RunBench bench;
        Say("check run: program, libcurl client, curl script");
        const Figures check = Measure([&] { return bench.Check(); }, [&] { return bench.CheckLimit(); },
                                      [&] { return bench.CheckScript(); });
        Say("synchronisation run: program, libcurl client, curl script");
        const Figures sync = Measure([&] { return bench.Sync(); }, [&] { return bench.SyncLimit(); },
                                     [&] { return bench.SyncScript(); });
        Report("Check run", 2, check);
        Report("Sync run", 4, sync);
        curl_global_cleanup();
    } catch (const std::exception& error) {
        std::cerr << "horolan-bench-runs: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
