// Runs over a large site that talk to many boards at once: the check and the synchronisation of
// 1,000 simulated boards of which 100 never answer and 10 refuse the connection, against the
// physical limit and against one board at a time; the same of 10,000 boards, with the most
// threads the program used; how close a synchronisation sets clocks, on loopback and over a
// network 20 ms away; and the precise check: its time over the site of 1,000 boards and how far
// its measurements are from the simulated clocks' true offsets.
//
//   horolan-bench-wide            the table rows of the site of 1,000 boards, the set accuracy and
//                                 the precise check
//   horolan-bench-wide --large [N] the rows of a site of 10,000 boards (or N)
//   horolan-bench-wide --accuracy the set accuracy rows alone
//   horolan-bench-wide --precise  the precise check rows alone
//   horolan-bench-wide --sweep    run times for several numbers of boards at once
//   horolan-bench-wide --serial   the whole site one board at a time (several minutes)

#include "bench_util.h"

#include "board/board_api.h"
#include "board/offset_probe.h"
#include "operations/runs.h"
#include "support/boardsim.h"

#include <curl/curl.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <sstream>

namespace {

constexpr int kSiteBoards = 1000;
constexpr int kLargeSiteBoards = 10000;
constexpr int kSilentEvery = 10;    // every tenth board never answers: 100
constexpr int kRefusingEvery = 100;  // every hundredth board, fifth in its hundred, refuses: 10
constexpr int kGroups = 10;
constexpr int kAccuracyBoards = 200;
constexpr int kRepeats = 3;
constexpr double kTimeout = 1.0;  // the request time-out a silent board costs
constexpr double kFarDelay = 0.020;   // a network 20 ms away, one way ...
constexpr double kFarJitter = 0.002;  // ... give or take 2 ms each way
constexpr double kSpikeShareEachWay = 0.05;  // a spike on either way of about a tenth of the requests ...
constexpr double kSpikeSeconds = 0.150;      // ... of 150 ms

const char* const kLoginJson = "{\"cmd\":\"login\",\"login\": \"admin\",\"password\":\"demo\"}";

enum class Kind { Answers, Silent, Refuses };

Kind KindOf(int number) {
    if (number % kSilentEvery == 9) return Kind::Silent;
    if (number % kRefusingEvery == 4) return Kind::Refuses;
    return Kind::Answers;
}

std::string Name(int number) { return "b" + std::to_string(number + 1); }

// Clocks off by up to a day either way, with a fraction of a second.
double DayOffset(int number) { return std::fmod(number * 7919.37, 172800.0) - 86400.0; }

// The answering boards' clocks and the network to them.
struct BoardSetup {
    std::function<double(int number)> offset = DayOffset;  // board clock minus real time, seconds
    double delay = 0;   // one-way network delay, seconds, each way delay ± jitter
    double jitter = 0;
    std::function<double(int number)> loginSeconds = [](int) { return 0.0; };  // the board's work on its login
    double spikeShare = 0;  // each way takes spikeSeconds more with this probability
    double spikeSeconds = 0;
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, std::string* reply) {
    reply->append(data, size * count);
    return size * count;
}

// A site of `boards` boards: the answering ones each on an address of their own, the silent ones
// in one range of ports on one address, the refusing ones on ports never listened on.
class Site {
public:
    // `faulty`: with the silent and refusing boards, otherwise every board answers.
    Site(int boards, bool faulty, const BoardSetup& setup = {})
        : sim_(Answering(boards, faulty, setup),
               SimSilentRange{"s", "127.2.0.1", faulty ? Count(boards, Kind::Silent) : 0}) {
        int silent = 0;
        list_.groups.resize(kGroups);
        for (int number = 0; number < boards; ++number) {
            GroupParams& group = list_.groups[static_cast<std::size_t>(number * kGroups / boards)];
            group.name = Cp1251("Подстанция ") + std::to_string(number * kGroups / boards + 1);
            const Kind kind = faulty ? KindOf(number) : Kind::Answers;
            group.nodes.push_back(sim_.Node(kind == Kind::Silent ? "s" + std::to_string(++silent) : Name(number)));
            if (kind == Kind::Answers) answering_.push_back(group.nodes.back().ip);
        }
    }

    const NodeList& list() const { return list_; }
    const BoardSim& sim() const { return sim_; }
    const std::vector<std::string>& answering() const { return answering_; }

    static int Count(int boards, Kind kind) {
        int count = 0;
        for (int number = 0; number < boards; ++number) count += KindOf(number) == kind;
        return count;
    }

private:
    static std::vector<SimBoard> Answering(int boards, bool faulty, const BoardSetup& setup) {
        std::vector<SimBoard> sim;
        for (int number = 0; number < boards; ++number) {
            const Kind kind = faulty ? KindOf(number) : Kind::Answers;
            if (kind == Kind::Silent) continue;
            SimBoard board;
            board.name = Name(number);
            board.address = "127.1." + std::to_string(number / 250) + "." + std::to_string(number % 250 + 1) + ":0";
            board.offset = setup.offset(number);
            board.delay = setup.delay;
            board.jitter = setup.jitter;
            board.loginSeconds = setup.loginSeconds(number);
            board.spikeShare = setup.spikeShare;
            board.spikeSeconds = setup.spikeSeconds;
            if (setup.spikeShare > 0) board.seed = static_cast<unsigned long long>(number) + 1;
            if (kind == Kind::Refuses) board.mode = "offline";
            sim.push_back(board);
        }
        return sim;
    }

    BoardSim sim_;
    NodeList list_;
    std::vector<std::string> answering_;
};

int ThreadsNow() {
    int threads = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
    return threads;
}

// A run's progress that notes the most threads this process had, after each board and at each
// turn the run gives its window.
RunProgressStart ThreadWatch(int& mostThreads) {
    return [&mostThreads] {
        return [&mostThreads](int) {
            mostThreads = std::max(mostThreads, ThreadsNow());
            return true;
        };
    };
}

double TimeCheck(const Site& site, int parallel, int* mostThreads = nullptr) {
    NodeList list = site.list();
    std::ostringstream log;
    int threads = 0;
    const auto start = BenchClock::now();
    Require(RunCheck(list, log, ThreadWatch(threads), parallel), "check run");
    const double seconds = SecondsSince(start);
    if (mostThreads) *mostThreads = std::max(*mostThreads, threads);
    std::size_t checked = 0;
    for (const GroupParams& group : list.groups)
        for (const NodeParams& node : group.nodes) checked += !node.boardTime.empty();
    Require(checked == site.answering().size(), "every answering board checked");
    return seconds;
}

double TimeSync(const Site& site, int parallel, int* mostThreads = nullptr) {
    std::ostringstream log;
    int threads = 0;
    const auto start = BenchClock::now();
    const SyncCounts counts = RunSync(site.list(), log, ThreadWatch(threads), parallel);
    const double seconds = SecondsSince(start);
    if (mostThreads) *mostThreads = std::max(*mostThreads, threads);
    Require(counts.set == static_cast<int>(site.answering().size()),
            "every answering board set: " + std::to_string(counts.set) + " of " +
                std::to_string(site.answering().size()) + "\n" + log.str().substr(0, 20000));
    return seconds;
}

// The work side of the physical limit: the answering boards' requests made one after another
// by one keep-alive libcurl handle (client and simulator), spread over the machine's cores.
double RequestWork(const Site& site, int requestsPerBoard) {
    CURL* handle = curl_easy_init();
    Require(handle != nullptr, "curl_easy_init");
    std::string reply;
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
    const std::string login = UrlEncode(std::string("json=") + kLoginJson);
    const std::string command = UrlEncode("json={\"cmd\":\"ntplist\"}");
    const auto start = BenchClock::now();
    for (const std::string& ip : site.answering()) {
        const std::string url = "http://" + ip + "/api.php";
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        for (int request = 0; request < requestsPerBoard; ++request) {
            const std::string& body = request % 2 == 0 ? login : command;
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size() + 1));
            Require(curl_easy_perform(handle) == CURLE_OK, "request to " + url);
        }
    }
    const double seconds = SecondsSince(start);
    curl_easy_cleanup(handle);
    return seconds / static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN));
}

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const std::size_t at = static_cast<std::size_t>(std::ceil(fraction * values.size())) - 1;
    return values[std::min(at, values.size() - 1)];
}

struct Accuracy {
    double p95 = 0;   // seconds
    double mean = 0;
    double signedMean = 0;  // negative: the boards were set behind
};

// Whether a delay spike held up the board's last time request, or its answer.
bool LastTimeRequestSpiked(const nlohmann::json& board) {
    bool spiked = false;
    for (const nlohmann::json& request : board.at("requests"))
        if (request.at("command") == "setSysTime") spiked = request.at("spiked").get<bool>();
    return spiked;
}

// The boards' offsets from the computer's clock right after a synchronisation; with
// `unspikedOnly`, of the boards whose own time request no delay spike held up.
Accuracy SetAccuracy(const Site& site, int parallel, bool unspikedOnly = false) {
    std::ostringstream log;
    Require(RunSync(site.list(), log, nullptr, parallel).set == static_cast<int>(site.answering().size()),
            "synchronisation for the accuracy");
    std::vector<double> offsets;
    double sum = 0, signedSum = 0;
    const nlohmann::json state = site.sim().State();
    for (const nlohmann::json& board : state.at("boards")) {
        if (board.at("mode") != "none") continue;
        if (unspikedOnly && LastTimeRequestSpiked(board)) continue;
        const double offset = board.at("offset").get<double>();
        offsets.push_back(std::abs(offset));
        sum += offsets.back();
        signedSum += offset;
    }
    Require(!offsets.empty(), "offsets of the answering boards");
    const double count = static_cast<double>(offsets.size());
    return {Percentile(offsets, 0.95), sum / count, signedSum / count};
}

// This process's processor time, user and system: the program's side of a run, the simulator
// being a process of its own.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct PreciseTiming {
    double seconds = 0;     // wall time of the run
    double cpuSeconds = 0;  // this process's processor time during it
};

// A precise check of the whole site; every answering board must come out measured.
PreciseTiming TimePreciseCheck(const Site& site, int parallel) {
    NodeList list = site.list();
    std::ostringstream log;
    BoardOutcomes outcomes;
    const double cpuBefore = ProcessCpuSeconds();
    const auto start = BenchClock::now();
    Require(RunPreciseCheck(list, log, nullptr, parallel, &outcomes), "precise check run");
    const PreciseTiming timing{SecondsSince(start), ProcessCpuSeconds() - cpuBefore};
    std::size_t measured = 0;
    for (const std::optional<BoardResult>& outcome : outcomes)
        measured += outcome && outcome->outcome == BoardOutcome::Measured;
    Require(measured == site.answering().size(),
            "every answering board measured: " + std::to_string(measured) + " of " +
                std::to_string(site.answering().size()) + "\n" + log.str().substr(0, 20000));
    return timing;
}

// The longest any answering board's last conversation took, from its login's arrival to its last
// reading's, as the simulator recorded them: a run cannot end sooner.
double SlowestConversation(const Site& site) {
    const nlohmann::json state = site.sim().State();
    double slowest = 0;
    for (const nlohmann::json& board : state.at("boards")) {
        const nlohmann::json& requests = board.at("requests");
        double loggedIn = -1, last = -1;
        for (const nlohmann::json& request : requests) {
            const double arrived = request.at("time").get<double>();
            if (request.at("command") == "login") loggedIn = arrived;
            last = arrived;
        }
        if (loggedIn >= 0) slowest = std::max(slowest, last - loggedIn);
    }
    return slowest;
}

struct PreciseErrors {
    std::vector<double> errors;        // |measured - true| per board, seconds
    std::vector<double> uncertainties;  // the uncertainty each board's measurement reported, seconds
    int outside = 0;                    // boards whose error exceeded their reported uncertainty
};

// A precise check of `site`, every board answering, against the true offsets the simulator holds
// right after it. The program's difference is the computer's clock minus the board's: the
// negative of the simulator's offset.
void AddPreciseErrors(const Site& site, PreciseErrors& into) {
    NodeList list = site.list();
    std::ostringstream log;
    BoardOutcomes outcomes;
    Require(RunPreciseCheck(list, log, nullptr, kDefaultParallel, &outcomes), "precise check run");
    const nlohmann::json state = site.sim().State();
    std::map<std::string, double> trueOffset;  // by board name, seconds
    for (const nlohmann::json& board : state.at("boards"))
        trueOffset[board.at("name").get<std::string>()] = board.at("offset").get<double>();
    std::size_t index = 0;
    for (const GroupParams& group : list.groups)
        for (const NodeParams& node : group.nodes) {
            const std::optional<BoardResult>& outcome = outcomes.at(index++);
            Require(outcome && outcome->outcome == BoardOutcome::Measured, "board " + node.name + " measured");
            const double difference = static_cast<double>(outcome->precise->micros) / 1e6;
            const double uncertainty = static_cast<double>(outcome->precise->uncertaintyMicros) / 1e6;
            const double error = std::abs(difference + trueOffset.at(node.name));
            into.errors.push_back(error);
            into.uncertainties.push_back(uncertainty);
            into.outside += error > uncertainty;
        }
}

std::string Seconds(double seconds) { return Format("%.2f s", seconds); }

void Rows() {
    const std::string W = std::to_string(kDefaultParallel);
    Say("starting " + Thousands(kSiteBoards) + " simulated boards");
    const Site site(kSiteBoards, true);
    const int silent = Site::Count(kSiteBoards, Kind::Silent);
    const int refusing = Site::Count(kSiteBoards, Kind::Refuses);
    const std::string siteName = Thousands(kSiteBoards) + " boards (" + std::to_string(silent) + " silent, " +
                                 std::to_string(refusing) + " refusing)";

    Say("check and synchronisation runs, " + W + " boards at once");
    std::vector<double> check, sync;
    TimeCheck(site, kDefaultParallel);
    for (int i = 0; i < kRepeats; ++i) {
        check.push_back(TimeCheck(site, kDefaultParallel));
        sync.push_back(TimeSync(site, kDefaultParallel));
    }
    const double checkWork = MedianOf(kRepeats, [&] { return RequestWork(site, 2); });
    const double syncWork = MedianOf(kRepeats, [&] { return RequestWork(site, 4); });

    Say("one board at a time over a tenth of the site");
    const Site tenth(kSiteBoards / 10, true);
    const double checkSerial = TimeCheck(tenth, 1) * 10;
    const double syncSerial = TimeSync(tenth, 1) * 10;

    const auto limitNote = [&](double work, double serialSeconds) {
        return "physical limit: the longer of one time-out (1 s) and the answering boards' requests over the " +
               std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores (" + Seconds(work) + ") = " +
               Seconds(std::max(kTimeout, work)) + "; Parallel=1, a tenth of the site x 10: " + Seconds(serialSeconds);
    };
    PrintRow("Check run, " + siteName + ", Parallel=" + W, Seconds(Median(check)), Median(check), "<= 3 s", 3.0,
             limitNote(checkWork, checkSerial));
    PrintRow("Sync run, " + siteName + ", Parallel=" + W, Seconds(Median(sync)), Median(sync), "<= 4 s", 4.0,
             limitNote(syncWork, syncSerial));
}

// The site of 10,000 boards: run times with the default number of boards at once, and the most
// threads this process used during them against a run of one board at a time.
void LargeRows(int boards) {
    const std::string W = std::to_string(kDefaultParallel);
    Say("starting " + Thousands(boards) + " simulated boards");
    const Site site(boards, true);
    const std::string siteName = Thousands(boards) + " boards (" +
                                 Thousands(Site::Count(boards, Kind::Silent)) + " silent, " +
                                 std::to_string(Site::Count(boards, Kind::Refuses)) + " refusing)";
    Say("check and synchronisation runs of " + Thousands(boards) + " boards, " + W + " at once");
    int checkThreads = 0, syncThreads = 0;
    std::vector<double> check, sync;
    for (int i = 0; i < kRepeats; ++i) {
        check.push_back(TimeCheck(site, kDefaultParallel, &checkThreads));
        sync.push_back(TimeSync(site, kDefaultParallel, &syncThreads));
    }
    Say("threads of one board at a time over 100 boards");
    const Site few(100, true);
    int serialThreads = 0;
    TimeCheck(few, 1, &serialThreads);
    TimeSync(few, 1, &serialThreads);

    PrintRow("Check run, " + siteName + ", Parallel=" + W, Seconds(Median(check)), Median(check), "<= 10 s", 10.0,
             "every answering board checked");
    PrintRow("Sync run, " + siteName + ", Parallel=" + W, Seconds(Median(sync)), Median(sync), "<= 12 s", 12.0,
             "every answering board set");
    const int most = std::max(checkThreads, syncThreads);
    PrintRow("Most threads during the check and the sync of " + Thousands(boards) + " boards",
             std::to_string(checkThreads) + " / " + std::to_string(syncThreads), most,
             "<= " + std::to_string(serialThreads + 2), serialThreads + 2,
             "threads of the running process (check / sync); Parallel=1: " + std::to_string(serialThreads));
}

// The large site's rows, or one row saying why they could not be measured (the program or the
// machine failing at that size), so that the table goes on.
void LargeRowsOrWhyNot(int boards) {
    try {
        LargeRows(boards);
    } catch (const std::exception& error) {
        const std::string reason = error.what();
        PrintRow("Check and sync runs, " + Thousands(boards) + " boards", "not run",
                 std::numeric_limits<double>::infinity(), "<= 10 s / 12 s", 1.0, reason.substr(0, reason.find('\n')));
    }
}

void AccuracyRow() {
    Say("set accuracy over " + std::to_string(kAccuracyBoards) + " boards");
    const Site accuracySite(kAccuracyBoards, false);
    std::vector<double> p95s;
    for (int i = 0; i < kRepeats; ++i) p95s.push_back(SetAccuracy(accuracySite, kDefaultParallel).p95);
    const Accuracy serial = SetAccuracy(accuracySite, 1);
    PrintRow("Set accuracy, p95 |offset| after a sync of " + std::to_string(kAccuracyBoards) + " boards",
             Ms(Median(p95s)), Median(p95s), "<= 20 ms", 0.020,
             "every board answering; Parallel=1 (whole seconds sent at once): p95 " + Ms(serial.p95) + ", mean " +
                 Ms(serial.mean));

    Say("set accuracy over " + std::to_string(kAccuracyBoards) + " boards 20 ms away");
    BoardSetup far;
    far.delay = kFarDelay;
    far.jitter = kFarJitter;
    const Site farSite(kAccuracyBoards, false, far);
    // Several runs, sorted by p95: each must meet the target.
    const auto runs = [](const Site& site, int parallel) {
        std::vector<Accuracy> all;
        for (int i = 0; i < kRepeats; ++i) all.push_back(SetAccuracy(site, parallel));
        std::sort(all.begin(), all.end(), [](const Accuracy& a, const Accuracy& b) { return a.p95 < b.p95; });
        return all;
    };
    const auto p95Texts = [](const std::vector<Accuracy>& all) {
        std::string text;
        for (const Accuracy& run : all) text += (text.empty() ? "" : ", ") + Ms(run.p95);
        return text;
    };
    const std::vector<Accuracy> wide = runs(farSite, kDefaultParallel);
    const Accuracy& median = wide[wide.size() / 2];
    // Fewer boards at once: their time requests crowd fewer boundaries.
    const int fewAtOnce = 8;
    const Accuracy few = runs(farSite, fewAtOnce)[kRepeats / 2];
    PrintRow("Set accuracy, worst p95 |offset| of " + std::to_string(kRepeats) + " syncs of " +
                 std::to_string(kAccuracyBoards) + " boards, one-way delay 20 ms +- 2 ms",
             Ms(wide.back().p95), wide.back().p95, "<= 3 ms", 0.003,
             "p95 of the runs " + p95Texts(wide) + "; median run: mean |offset| " + Ms(median.mean) + ", mean offset " +
                 Format("%+.2f ms", median.signedMean * 1000) +
                 " (positive: set ahead); each time sent ahead of its second by half the shorter round trip of the "
                 "login and a reading; Parallel=" + std::to_string(fewAtOnce) + ": p95 " + Ms(few.p95) +
                 ", mean offset " + Format("%+.2f ms", few.signedMean * 1000));

    Say("set accuracy over " + std::to_string(kAccuracyBoards) + " boards 20 ms away, every tenth logging in slowly");
    BoardSetup slowLogins = far;
    slowLogins.loginSeconds = [](int number) { return number % 10 == 0 ? 0.3 : 0.0; };
    const Site slowSite(kAccuracyBoards, false, slowLogins);
    const std::vector<Accuracy> slow = runs(slowSite, kDefaultParallel);
    PrintRow("Set accuracy, worst p95 |offset| of " + std::to_string(kRepeats) + " syncs of " +
                 std::to_string(kAccuracyBoards) + " boards, 20 ms +- 2 ms, a login of 300 ms on every tenth",
             Ms(slow.back().p95), slow.back().p95, "<= 5 ms", 0.005,
             "p95 of the runs " + p95Texts(slow) + "; half the slow login's round trip would set those boards 150 ms ahead");
}

// The precise check over the site of 1,000 boards, and its error over 200 boards with clocks off
// by up to 2 s either way, on loopback and over a network 20 ms away.
void PreciseRows() {
    const std::string W = std::to_string(kDefaultParallel);
    Say("starting " + Thousands(kSiteBoards) + " simulated boards");
    const Site site(kSiteBoards, true);
    const std::string siteName = Thousands(kSiteBoards) + " boards (" +
                                 std::to_string(Site::Count(kSiteBoards, Kind::Silent)) + " silent, " +
                                 std::to_string(Site::Count(kSiteBoards, Kind::Refuses)) + " refusing)";
    Say("precise checks, " + W + " boards at once");
    std::vector<double> seconds, cpuPerBoard, slowest;
    for (int i = 0; i < kRepeats; ++i) {
        const PreciseTiming timing = TimePreciseCheck(site, kDefaultParallel);
        seconds.push_back(timing.seconds);
        cpuPerBoard.push_back(timing.cpuSeconds / kSiteBoards);
        slowest.push_back(SlowestConversation(site));
    }
    const int requests = 1 + OffsetProbe::kReadings + OffsetProbe::kVerifications;
    const double work = MedianOf(kRepeats, [&] { return RequestWork(site, requests); });
    PrintRow("Precise check, " + siteName + ", Parallel=" + W, Seconds(Median(seconds)), Median(seconds), "<= 10 s",
             10.0,
             "every answering board measured (login and " + std::to_string(requests - 1) +
                 " readings); CPU of the program's process (user+sys) per board: " + Ms(Median(cpuPerBoard)) +
                 "; physical limit: the longer of the slowest board's conversation, each reading waiting "
                 "for its clock's next second (login to last reading: " + Seconds(Median(slowest)) +
                 ") and the answering boards' " + std::to_string(requests) + " requests each over the " +
                 std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores (" + Seconds(work) + ")");

    // Offsets drawn once, the same in every run of the benchmark.
    std::mt19937 random(20261217);
    std::uniform_real_distribution<double> spread(-2.0, 2.0);
    std::vector<double> offsets;
    for (int number = 0; number < kAccuracyBoards; ++number) offsets.push_back(spread(random));
    BoardSetup setup;
    setup.offset = [&offsets](int number) { return offsets[static_cast<std::size_t>(number)]; };
    const auto errorRow = [&](const std::string& network, double bound, const std::string& target) {
        const Site errorSite(kAccuracyBoards, false, setup);
        PreciseErrors all;
        std::vector<double> p95s;
        for (int i = 0; i < kRepeats; ++i) {
            PreciseErrors run;
            AddPreciseErrors(errorSite, run);
            p95s.push_back(Percentile(run.errors, 0.95));
            all.errors.insert(all.errors.end(), run.errors.begin(), run.errors.end());
            all.uncertainties.insert(all.uncertainties.end(), run.uncertainties.begin(), run.uncertainties.end());
            all.outside += run.outside;
        }
        PrintRow("Precise check error, p95 |measured - true| over " + std::to_string(kAccuracyBoards) +
                     " boards, " + network,
                 Ms(Median(p95s)), Median(p95s), target, bound,
                 "offsets uniform in -2 s..+2 s; largest error " +
                     Ms(*std::max_element(all.errors.begin(), all.errors.end())) +
                     "; reported uncertainty p95 " + Ms(Percentile(all.uncertainties, 0.95)) +
                     "; error beyond the reported uncertainty: " + std::to_string(all.outside) + " of " +
                     std::to_string(all.errors.size()) + " measurements (must be 0)");
    };
    Say("precise check error over " + std::to_string(kAccuracyBoards) + " boards on loopback");
    errorRow("loopback", 0.002, "<= 2 ms");
    Say("precise check error over " + std::to_string(kAccuracyBoards) + " boards 20 ms away");
    setup.delay = kFarDelay;
    setup.jitter = kFarJitter;
    errorRow("one-way delay 20 ms +- 2 ms", 0.005, "<= 5 ms");

    Say("precise check error and set accuracy over " + std::to_string(kAccuracyBoards) +
        " boards 20 ms away with delay spikes");
    // A spike on either way of about a tenth of the requests.
    setup.spikeShare = kSpikeShareEachWay;
    setup.spikeSeconds = kSpikeSeconds;
    errorRow("20 ms +- 2 ms, 150 ms more on ~10 % of the requests", 0.005, "<= 5 ms");
    const Site spikySite(kAccuracyBoards, false, setup);
    std::vector<double> setP95s;
    for (int i = 0; i < kRepeats; ++i) setP95s.push_back(SetAccuracy(spikySite, kDefaultParallel, true).p95);
    PrintRow("Set accuracy, p95 |offset| of the boards whose time request no spike held up, " +
                 std::to_string(kAccuracyBoards) + " boards, 20 ms +- 2 ms, 150 ms more on ~10 % of the requests",
             Ms(Median(setP95s)), Median(setP95s), "<= 5 ms", 0.005,
             "median of " + std::to_string(kRepeats) + " syncs; a spike on the login or the reading before the time "
             "request does not move the set");
}

// Run times of the whole site for several numbers of boards at once, to choose the default.
void Sweep() {
    const Site site(kSiteBoards, true);
    std::cout << "parallel\tcheck s\tsync s" << std::endl;
    for (const int parallel : {8, 16, 32, 64, 128, 256, 512}) {
        std::vector<double> check, sync;
        for (int i = 0; i < kRepeats; ++i) {
            check.push_back(TimeCheck(site, parallel));
            sync.push_back(TimeSync(site, parallel));
        }
        std::cout << parallel << '\t' << Format("%.2f", Median(check)) << '\t' << Format("%.2f", Median(sync))
                  << std::endl;
    }
}

// The whole site one board at a time, once.
void Serial() {
    const Site site(kSiteBoards, true);
    std::cout << "Parallel=1, " << kSiteBoards << " boards: check " << Seconds(TimeCheck(site, 1)) << ", sync "
              << Seconds(TimeSync(site, 1)) << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "--sweep")
            Sweep();
        else if (mode == "--serial")
            Serial();
        else if (mode == "--accuracy")
            AccuracyRow();
        else if (mode == "--precise")
            PreciseRows();
        else if (mode == "--large")
            LargeRowsOrWhyNot(argc > 2 ? std::stoi(argv[2]) : kLargeSiteBoards);
        else {
            Rows();
            AccuracyRow();
            PreciseRows();
        }
        curl_global_cleanup();
    } catch (const std::exception& error) {
        std::cerr << "horolan-bench-wide: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
