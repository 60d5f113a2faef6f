#include "operations/runs.h"

#include "operations/board_conversations.h"
#include "store/cp1251.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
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

// The boards of a list in run order, each with the group it belongs to.
template <typename Board>
struct RunBoard {
    std::size_t group;
    Board* board;
};

template <typename List, typename Board>
std::vector<RunBoard<Board>> BoardsInOrder(List& list) {
    std::vector<RunBoard<Board>> boards;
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

bool RunCheck(NodeList& list, std::ostream& log, const RunProgressStart& startProgress, int parallel,
              BoardOutcomes* outcomes) {
    PrepareOutcomes(list, outcomes);
    CurlHandle handle(curl_easy_init());
    if (!handle) return false;
    const auto boards = BoardsInOrder<NodeList, NodeParams>(list);
    std::vector<BoardResult> results(boards.size());
    ProgressCounter counter(startProgress);
    GroupHeaders headers(list, log);
    std::size_t reported = 0;
    bool finished = false;
    try {
        finished = TalkToBoards(
            boards.size(), parallel, std::move(handle),
            [&](std::size_t index, CURL* boardHandle, std::ostream& lines) {
                return CheckConversation(*boards[index].board, boardHandle, lines, results[index]);
            },
            [&](std::size_t index, bool, const std::string& lines) {
                headers.UpTo(boards[index].group);
                log << lines;
                if (outcomes) (*outcomes)[index] = results[index];
                ++reported;
                return counter.BoardDone();
            },
            [&] { return counter.Waiting(); });
    } catch (const std::exception& error) {
        SayWhereTheRunEnded(boards, reported, error.what(), log);
        throw RunEnded(error.what());
    }
    if (finished) headers.All();
    return true;
}

SyncCounts RunSync(const NodeList& list, std::ostream& log, const RunProgressStart& startProgress, int parallel,
                   BoardOutcomes* outcomes) {
    PrepareOutcomes(list, outcomes);
    SyncCounts counts;
    CurlHandle handle(curl_easy_init());
    if (!handle) return counts;
    const auto boards = BoardsInOrder<const NodeList, const NodeParams>(list);
    std::vector<BoardResult> results(boards.size());
    ProgressCounter counter(startProgress);
    GroupHeaders headers(list, log);
    bool finished = false;
    try {
        finished = TalkToBoards(
            boards.size(), parallel, std::move(handle),
            [&](std::size_t index, CURL* boardHandle, std::ostream& lines) {
                return SyncConversation(*boards[index].board, boardHandle, lines, results[index]);
            },
            [&](std::size_t index, bool set, const std::string& lines) {
                headers.UpTo(boards[index].group);
                log << lines;
                if (outcomes) (*outcomes)[index] = results[index];
                ++counts.tried;
                if (set) ++counts.set;
                return counter.BoardDone();
            },
            [&] { return counter.Waiting(); });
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
