#include "operations/runs.h"

#include "board/local_time.h"
#include "board/time_difference.h"
#include "operations/board_conversations.h"
#include "store/cp1251.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <functional>
#include <unordered_map>
#include <vector>

namespace {

// The progress value never reaches 100, so the dialog never enters its finished state.
class ProgressCounter {
public:
    explicit ProgressCounter(const RunProgressStart& start) : progress_(start ? start() : nullptr) {}
    // Reports one more board; false when the user asked to stop.
    bool BoardDone() {
        const bool goOn = progress_ ? progress_(std::min(counter_, 99)) : true;
        if (counter_ < 100) ++counter_;
        return goOn;
    }
    bool Waiting() { return progress_ ? progress_(kProgressWaiting) : true; }

private:
    RunProgress progress_;
    int counter_ = 0;
};

// Sized for every board of the list before the run starts, so each board has its own slot.
void PrepareOutcomes(const NodeList& list, BoardOutcomes* outcomes) {
    if (!outcomes) return;
    std::size_t boards = 0;
    for (const GroupParams& group : list.groups) boards += group.nodes.size();
    outcomes->assign(boards, std::nullopt);
}

// The results of the boards in conversation, each kept from its board's start until its report:
// a run of thousands of boards holds its results once, in the outcomes.
class RunningResults {
public:
    // A place of its own for board `index`'s result, which stays put until Take.
    BoardResult& Start(std::size_t index) { return results_[index]; }
    BoardResult Take(std::size_t index) {
        const auto found = results_.find(index);
        BoardResult result = std::move(found->second);
        results_.erase(found);
        return result;
    }

private:
    std::unordered_map<std::size_t, BoardResult> results_;
};

// The boards of a list in run order, each with the group it belongs to.
template <typename Board>
struct RunBoard {
    std::size_t group;
    Board* board;
};

template <typename List, typename Board>
std::vector<RunBoard<Board>> BoardsInOrder(List& list) {
    std::vector<RunBoard<Board>> boards;
    boards.reserve(static_cast<std::size_t>(BoardCount(list)));
    for (std::size_t g = 0; g < list.groups.size(); ++g)
        for (Board& board : list.groups[g].nodes) boards.push_back({g, &board});
    return boards;
}

// Writes the "Группа" lines, each just before the first lines that follow it in a
// one-at-a-time run.
class GroupHeaders {
public:
    GroupHeaders(const NodeList& list, std::ostream& log) : list_(list), log_(log) {}
    // The lines of the groups up to and including `group` not written yet.
    void UpTo(std::size_t group) {
        static const std::string kGroup = Cp1251("Группа ");
        for (; written_ <= group && written_ < list_.groups.size(); ++written_)
            log_ << kGroup << list_.groups[written_].name << "\n";
    }
    void All() { UpTo(list_.groups.size()); }

private:
    const NodeList& list_;
    std::ostream& log_;
    std::size_t written_ = 0;
};

// An exception that ends a run leaves the boards from the first one not yet reported without
// their lines: the log says so, naming that board and the cause, before the exception goes on.
template <typename Board>
void SayWhereTheRunEnded(const std::vector<RunBoard<Board>>& boards, std::size_t reported, const char* cause,
                         std::ostream& log) {
    log << Cp1251("Опрос прерван ошибкой программы");
    if (reported < boards.size()) log << Cp1251(" на блоке ") << boards[reported].board->name;
    log << ": " << cause << "\n";
}

}  // namespace

namespace {

// A board's address, as the engine keeps two boards of one address out of conversation at once.
template <typename Board>
BoardAddress AddressesOf(const std::vector<RunBoard<Board>>& boards) {
    return [&boards](std::size_t index) -> const std::string& { return boards[index].board->ip; };
}

using ReadingConversation = std::unique_ptr<BoardConversation> (*)(NodeParams&, CURL*, std::ostream&, BoardResult&);

// Called with each reported board's result, in board order.
using ReadingReport = std::function<void(const BoardResult& result)>;

// A check or a precise check of every board of `list`: the results go into its records, and each
// reported board's to `reportedResult` when given.
bool RunReadings(NodeList& list, std::ostream& log, const RunProgressStart& startProgress, int parallel,
                 BoardOutcomes* outcomes, const RunClock& clock, ReadingConversation conversation,
                 const ReadingReport& reportedResult) {
    PrepareOutcomes(list, outcomes);
    CurlHandle handle(curl_easy_init());
    if (!handle) return false;
    const auto boards = BoardsInOrder<NodeList, NodeParams>(list);
    RunningResults results;
    ProgressCounter counter(startProgress);
    GroupHeaders headers(list, log);
    std::size_t reported = 0;
    bool finished = false;
    BoardRun run;
    run.count = boards.size();
    run.parallel = parallel;
    run.address = AddressesOf(boards);
    run.start = [&](std::size_t index, CURL* boardHandle, std::ostream& lines) {
        return conversation(*boards[index].board, boardHandle, lines, results.Start(index));
    };
    run.report = [&](std::size_t index, bool, const std::string& lines) {
        headers.UpTo(boards[index].group);
        log << lines;
        const BoardResult result = results.Take(index);
        if (reportedResult) reportedResult(result);
        if (outcomes) (*outcomes)[index] = result;
        ++reported;
        return counter.BoardDone();
    };
    run.waiting = [&] { return counter.Waiting(); };
    run.clock = &clock;
    try {
        finished = TalkToBoards(run, std::move(handle));
    } catch (const std::exception& error) {
        SayWhereTheRunEnded(boards, reported, error.what(), log);
        throw RunEnded(error.what());
    }
    if (finished) headers.All();
    return true;
}

// The 95th percentile (nearest rank) of sorted values.
std::int64_t Percentile95(const std::vector<std::int64_t>& sorted) {
    const std::size_t rank = (sorted.size() * 95 + 99) / 100;
    return sorted[std::max<std::size_t>(rank, 1) - 1];
}

}  // namespace

bool RunCheck(NodeList& list, std::ostream& log, const RunProgressStart& startProgress, int parallel,
              BoardOutcomes* outcomes, const RunClock& clock) {
    return RunReadings(list, log, startProgress, parallel, outcomes, clock, CheckConversation, nullptr);
}

bool RunPreciseCheck(NodeList& list, std::ostream& log, const RunProgressStart& startProgress, int parallel,
                     BoardOutcomes* outcomes, const RunClock& clock) {
    std::vector<std::int64_t> differences;
    const auto measured = [&differences](const BoardResult& result) {
        if (result.outcome == BoardOutcome::Measured && result.precise) differences.push_back(std::llabs(result.precise->micros));
    };
    const int boards = BoardCount(list);
    if (parallel == 1 && boards > 1) log << OneAtATimePreciseText(boards) << "\n";
    if (!RunReadings(list, log, startProgress, parallel, outcomes, clock, PreciseCheckConversation, measured))
        return false;
    // Nothing ticked: as a check, nothing is written (the window warns).
    if (boards > 0) log << PreciseSummaryText(differences, static_cast<std::size_t>(boards)) << "\n";
    return true;
}

std::string OneAtATimePreciseText(int boards) {
    const int minutes = (boards * kOneBoardPreciseSeconds + 59) / 60;
    return Cp1251("Parallel=1: точная проверка измеряет узлы по одному, около ") +
           std::to_string(kOneBoardPreciseSeconds) + Cp1251(" с на узел: ") + std::to_string(boards) +
           Cp1251(" узлов — около ") + std::to_string(minutes) + Cp1251(" мин (с MeasureBeforeSync=1 ночная синхронизация ждёт её)");
}

std::string PreciseSummaryText(std::vector<std::int64_t> absoluteDifferences, std::size_t boards) {
    std::string text = Cp1251("Точно измерено ") + std::to_string(absoluteDifferences.size()) + Cp1251(" из ") +
                       std::to_string(boards) + Cp1251(" узлов");
    if (absoluteDifferences.empty()) return text;
    std::sort(absoluteDifferences.begin(), absoluteDifferences.end());
    const auto milliseconds = [](std::int64_t micros) {
        return FormatMillisecondDifference(RoundedToWhole(micros, kMicrosPerMillisecond), false);
    };
    return text + Cp1251("; разница по модулю: 95-й процентиль ") + milliseconds(Percentile95(absoluteDifferences)) +
           Cp1251(", наибольшая ") + milliseconds(absoluteDifferences.back());
}

SyncCounts RunSync(const NodeList& list, std::ostream& log, const RunProgressStart& startProgress, int parallel,
                   BoardOutcomes* outcomes, const RunClock& clock) {
    PrepareOutcomes(list, outcomes);
    SyncCounts counts;
    CurlHandle handle(curl_easy_init());
    if (!handle) return counts;
    const auto boards = BoardsInOrder<const NodeList, const NodeParams>(list);
    RunningResults results;
    ProgressCounter counter(startProgress);
    GroupHeaders headers(list, log);
    // One board at a time, each time goes at once; many at once, each ahead of a second boundary.
    const TimeSending timeSending = parallel > 1 ? TimeSending::AheadOfBoundary : TimeSending::AtOnce;
    BoardRun run;
    run.count = boards.size();
    run.parallel = parallel;
    run.address = AddressesOf(boards);
    run.start = [&](std::size_t index, CURL* boardHandle, std::ostream& lines) {
        return SyncConversation(*boards[index].board, boardHandle, lines, results.Start(index), timeSending);
    };
    run.report = [&](std::size_t index, bool set, const std::string& lines) {
        headers.UpTo(boards[index].group);
        log << lines;
        const BoardResult result = results.Take(index);
        if (outcomes) (*outcomes)[index] = result;
        ++counts.tried;
        if (set) ++counts.set;
        return counter.BoardDone();
    };
    run.waiting = [&] { return counter.Waiting(); };
    run.clock = &clock;
    bool finished = false;
    try {
        finished = TalkToBoards(run, std::move(handle));
    } catch (const std::exception& error) {
        SayWhereTheRunEnded(boards, static_cast<std::size_t>(counts.tried), error.what(), log);
        throw RunEnded(error.what());
    }
    if (finished) headers.All();
    counts.stopped = !finished;
    return counts;
}

std::string SyncSummaryText(const SyncCounts& counts) {
    return Cp1251("Успешно синхронизированно ") + std::to_string(counts.set) + Cp1251(" из ") +
           std::to_string(counts.tried) + Cp1251(" узлов");
}
