// What the monitoring reads from a year of history: the real program's "horolan --status" over a
// year of a daily unattended synchronisation and check of 10,000 boards, and the list of boards
// that need a visit over the same year. Every 50th board fails every run, every 500th reads a
// reset clock once a month, so the list has work to show. With a folder as argument the year is
// kept there and measured again on later calls.

#include "bench_util.h"

#include "history/board_visits.h"
#include "history/history_store.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

namespace {

constexpr int kRepeats = 5;
constexpr int kYearDays = 365;
constexpr std::int64_t kFirstDay = 1'780'000'000 - 1'780'000'000 % 86400;

RunRecord MakeRun(RunKind kind, std::int64_t started, const NodeList& site, int day) {
    RunRecord run;
    run.kind = kind;
    run.started = started;
    run.log = Cp1251("Группа\n");
    int number = 0;
    for (const GroupParams& group : site.groups) {
        for (const NodeParams& board : group.nodes) {
            const bool fails = ++number % 50 == 0;
            BoardResult result;
            result.outcome = fails ? BoardOutcome::Unreachable
                                   : kind == RunKind::Check ? BoardOutcome::Checked : BoardOutcome::RtcWritten;
            if (!fails) result.computerTime = started + number / 20;
            if (kind == RunKind::Check && !fails) {
                const bool reset = number % 500 == 1 && day % 30 == 0;
                result.boardTime = reset ? 86400 : result.computerTime - number % 3;
            }
            BoardRunRecord record{group.name, board.name, board.ip, std::nullopt, std::nullopt};
            (kind == RunKind::Check ? record.check : record.sync) = result;
            run.boards.push_back(std::move(record));
            ++run.tried;
            run.set += fails ? 0 : 1;
        }
    }
    run.ended = started + number / 20;
    if (kind == RunKind::Unattended) run.exitStatus = run.set == run.tried ? 0 : 1;
    else run.tried = run.set = 0;
    return run;
}

// The real program's check; returns the seconds it took and its line.
double TimeStatus(const std::string& data, std::string& line, int& status) {
    const std::string command = "'" + std::string(HOROLAN_EXECUTABLE) + "' --status --data '" + data + "'";
    const auto begin = BenchClock::now();
    FILE* pipe = popen(command.c_str(), "r");
    Require(pipe != nullptr, "program started");
    line.clear();
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) line.append(buffer, n);
    const int result = pclose(pipe);
    const double seconds = SecondsSince(begin);
    status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return seconds;
}

}  // namespace

// With a folder as argument, the history is written (once) and kept there, for a look at it.
int main(int argc, char** argv) {
    TempDir dir;
    const std::string data = argc > 1 ? std::string(argv[1]) : dir / "data";
    std::filesystem::create_directories(data);
    const NodeList site = MakeSite(50, 200, SiteAddress);
    Say("writing a year of daily runs of 10,000 boards");
    if (!std::filesystem::exists(data + "/history.db")) {
        HistoryStore history(data + "/history.db", HistoryStore::Mode::ReadWrite);
        for (int day = 0; day < kYearDays; ++day) {
            history.Record(MakeRun(RunKind::Unattended, kFirstDay + day * 86400 + 3 * 3600, site, day));
            history.Record(MakeRun(RunKind::Check, kFirstDay + day * 86400 + 9 * 3600, site, day));
        }
    }

    std::string line;
    int status = -1;
    const double check = MedianOf(kRepeats, [&] { return TimeStatus(data, line, status); });
    Require(status == 1 || status == 2, "a status of the year");
    Require(line.find(" visit=") != std::string::npos, "the visits counted");
    PrintRow("horolan --status over a year of daily runs of 10,000 boards", Ms(check), check, "<= 200 ms", 0.200,
             "the real program, started to its line (exit status " + std::to_string(status) +
                 ", visits counted over the last 31 days); median of " + std::to_string(kRepeats));

    std::size_t visits = 0;
    const double list = MedianOf(kRepeats, [&] {
        const auto begin = BenchClock::now();
        HistoryStore history(data + "/history.db", HistoryStore::Mode::ReadOnly);
        visits = BoardsNeedingVisit(history, VisitRules{}).size();
        return SecondsSince(begin);
    });
    Require(visits == 200 + 20, "failing and reset boards listed");
    PrintRow("Boards that need a visit over a year of daily runs of 10,000 boards", Ms(list), list, "<= 500 ms", 0.500,
             "open, the last 31 days' marks read, drifts fitted; " + std::to_string(visits) +
                 " boards listed; median of " +
                 std::to_string(kRepeats));
    return 0;
}
