// The reference: the computer's offset measured against three simulated NTP servers on loopback
// (its error and how long it takes, with servers answering and all silent), and the boards'
// error against the servers' time after a synchronisation to a reference 2 s ahead of the
// computer's clock.

#include "bench_util.h"
#include "operations/run_reference.h"
#include "operations/runs.h"
#include "reference/ntp_client.h"
#include "reference/reference.h"
#include "support/boardsim.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Far above the millisecond targets, so a result that ignored the servers would show up as an
// error of about 2 s.
constexpr double kServersAhead = 2.0;
constexpr int kRepeats = 7;
constexpr int kSyncBoards = 200;

// All three servers get the same offset and mode, so they agree with each other; "none" lets them
// answer normally and "silent" keeps them from answering.
std::vector<SimNtpServer> Servers(const std::string& mode) {
    std::vector<SimNtpServer> servers(3);
    for (int i = 0; i < 3; ++i) {
        servers[i].name = "ntp" + std::to_string(i + 1);
        servers[i].offset = kServersAhead;
        servers[i].mode = mode;
    }
    return servers;
}

// The addresses are asked of the running simulator, so it must be started before the list is
// built.
NtpServerList ListOf(const BoardSim& sim) {
    return ParseNtpServers(sim.NtpAddress("ntp1") + " " + sim.NtpAddress("ntp2") + " " + sim.NtpAddress("ntp3"));
}

// Takes its values by copy, so sorting leaves the caller's order alone. The rank is rounded up:
// 200 values give ceil(190) - 1 = 189, the 190th smallest. The vector must not be empty, as there
// is then no last element to fall back on.
double Percentile95(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t at = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

void MeasurementRows() {
    Say("measuring the reference against three servers on loopback");
    // No boards are simulated here, only the servers.
    const BoardSim sim({}, Servers("none"));
    std::vector<double> errors;
    std::vector<double> durations;
    for (int i = 0; i < kRepeats; ++i) {
        NtpClient client;  // a client of its own: each repeat asks every server once
        const auto start = BenchClock::now();
        const Reference reference = MeasureReference(client, ListOf(sim));
        durations.push_back(SecondsSince(start));
        // Checked after the clock has been read. A missing reference ends the benchmark, so no
        // error is computed from an offset that was never established.
        Require(reference.state == ReferenceState::Established, "a reference from three servers");
        // The offset is in microseconds: 2,000,300 becomes 2.0003 s, and with the servers 2 s
        // ahead that is an error of 0.3 ms.
        errors.push_back(std::abs(static_cast<double>(reference.offset) / 1e6 - kServersAhead));
    }
    PrintRow("Reference from 3 servers on loopback, |offset error|", Ms(Median(errors)), Median(errors), "<= 0.5 ms",
             0.0005, "one exchange each; median of " + std::to_string(kRepeats) + ", largest " +
                         Ms(*std::max_element(errors.begin(), errors.end())));
    PrintRow("Reference from 3 answering servers, time taken", Ms(Median(durations)), Median(durations), "<= 100 ms",
             0.100, "names resolved, one request each, answers checked and selected");

    Say("measuring against three silent servers");
    const BoardSim silent({}, Servers("silent"));
    // A new client, so nothing kept from the answering servers can affect the silent case.
    NtpClient client;
    const auto start = BenchClock::now();
    const Reference none = MeasureReference(client, ListOf(silent));
    const double waited = SecondsSince(start);
    // Guards the figure: if a server had answered, the time would not be that of a full time-out.
    Require(none.state == ReferenceState::Missing, "no reference from silent servers");
    PrintRow("Reference with every server silent, time taken", Ms(waited), waited, "<= 1.5 s", 1.5,
             "the answer time-out: 1 s");
}

struct SyncError {
    double p95 = 0;         // seconds, of |offset|
    double signedMean = 0;  // negative: set behind
};

// The boards' error against the servers' time after synchronisations of `boards`, each to the
// servers' reference, or (`computerClock`) to the computer's clock with servers at real time: the
// same run on the same machine, for comparison.
SyncError SyncError200(double serversAhead, bool computerClock) {
    std::vector<SimBoard> boards;
    for (int i = 0; i < kSyncBoards; ++i) {
        SimBoard board = SimBoardOf("b" + std::to_string(i + 1), "none", 0.4);
        // With 20 ms of delay a board set without regard to the network would miss the 5 ms
        // target, and the jitter makes the delay differ between requests.
        board.delay = 0.020;
        board.jitter = 0.002;
        // The board's offset is reported against this server; the three share one offset, so any
        // of them would serve.
        board.reference = "ntp1";
        boards.push_back(board);
    }
    std::vector<SimNtpServer> servers = Servers("none");
    // Replaces the 2 s set by Servers, which brings the servers to real time in the comparison.
    for (SimNtpServer& server : servers) server.offset = serversAhead;
    const BoardSim sim(boards, servers);
    NodeList list;
    list.groups.push_back({"G", {}});
    for (const SimBoard& board : boards) list.groups[0].nodes.push_back(sim.Node(board.name));
    std::vector<SyncError> runs;
    NtpClient client;
    for (int i = 0; i < 3; ++i) {
        // The lambda holds the simulator by reference, which is fine because it outlives the three
        // runs.
        RunReference reference([&sim] { return ListOf(sim); }, client, nullptr);
        std::ostringstream log;
        // Done even when the computer's clock is used, so that both variants do the same work and
        // differ only in the clock handed to RunSync.
        Require(reference.Establish(RunKind::Unattended, log), "a reference for the run");
        const RunClock& clock = computerClock ? ComputerClock() : reference.Clock();
        // A board that was not set would keep its old offset and distort the percentile, so one
        // failure ends the benchmark.
        Require(RunSync(list, log, nullptr, kDefaultParallel, nullptr, clock).set == kSyncBoards, "every board set");
        std::vector<double> offsets;
        double sum = 0;
        const nlohmann::json state = sim.State();
        for (const nlohmann::json& board : state.at("boards")) {
            const double offset = board.at("offset").get<double>();
            // The percentile needs sizes, the mean needs signs: offsets of +3 and -3 ms average to
            // 0 although both boards are 3 ms off.
            offsets.push_back(std::abs(offset));
            sum += offset;
        }
        runs.push_back({Percentile95(offsets), sum / static_cast<double>(offsets.size())});
    }
    // Picks the middle run as a whole, by its percentile, so that the mean printed beside it comes
    // from the same run.
    std::sort(runs.begin(), runs.end(), [](const SyncError& a, const SyncError& b) { return a.p95 < b.p95; });
    return runs[runs.size() / 2];
}

void SyncRow() {
    Say("synchronising " + std::to_string(kSyncBoards) + " boards 20 ms away to servers 2 s ahead");
    // The two variants run one after the other, each with a simulator of its own.
    const SyncError reference = SyncError200(kServersAhead, false);
    Say("the same to the computer's clock, servers at real time, for comparison");
    const SyncError computer = SyncError200(0, true);
    PrintRow("Sync of " + std::to_string(kSyncBoards) + " boards (20 ms +- 2 ms) to servers 2 s ahead, p95 |error|",
             Ms(reference.p95), reference.p95, "<= 5 ms", 0.005,
             "against the servers' time, median of 3 runs, mean " + Format("%+.2f ms", reference.signedMean * 1000) +
                 "; set to the computer's clock the error would be 2 s; the same run to the computer's clock "
                 "with servers at real time: p95 " + Ms(computer.p95) + ", mean " +
                 Format("%+.2f ms", computer.signedMean * 1000));
}

}  // namespace

int main() {
    try {
        MeasurementRows();
        SyncRow();
    } catch (const std::exception& error) {
        std::cerr << "horolan-bench-reference: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
