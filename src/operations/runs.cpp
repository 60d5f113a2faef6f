#include "operations/runs.h"

#include "board/board_api.h"
#include "store/cp1251.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace {

struct CurlHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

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

void Report(BoardOutcomes* outcomes, std::size_t index, const BoardResult& result) {
    if (outcomes) (*outcomes)[index] = result;
}

// The outcome of one board of a synchronisation whose time was sent: whether the RTC step that
// followed wrote the RTC.
BoardResult SyncOutcome(const BoardResult& sent, const BoardResult& rtc) {
    BoardResult result = sent;
    result.outcome = rtc ? BoardOutcome::RtcWritten : BoardOutcome::RtcNotWritten;
    result.httpStatus = rtc.httpStatus;
    return result;
}

void WriteGroupHeader(std::ostream& log, const GroupParams& group) {
    static const std::string kGroup = Cp1251("Группа ");
    log << kGroup << group.name << "\n";
}

}  // namespace

bool RunCheck(NodeList& list, std::ostream& log, const RunProgressStart& startProgress, BoardOutcomes* outcomes) {
    PrepareOutcomes(list, outcomes);
    CurlHandle handle(curl_easy_init());
    if (!handle) return false;
    ProgressCounter counter(startProgress);
    std::size_t index = 0;
    for (GroupParams& group : list.groups) {
        WriteGroupHeader(log, group);
        for (NodeParams& board : group.nodes) {
            Report(outcomes, index++, CheckBoardTime(handle.get(), board, log));
            if (!counter.BoardDone()) return true;
        }
    }
    return true;
}

SyncCounts RunSync(const NodeList& list, std::ostream& log, const RunProgressStart& startProgress,
                   BoardOutcomes* outcomes) {
    PrepareOutcomes(list, outcomes);
    SyncCounts counts;
    CurlHandle handle(curl_easy_init());
    if (!handle) return counts;
    ProgressCounter counter(startProgress);
    std::size_t index = 0;
    for (const GroupParams& group : list.groups) {
        WriteGroupHeader(log, group);
        for (const NodeParams& board : group.nodes) {
            ++counts.tried;
            const BoardResult sent = SetBoardTime(handle.get(), board, log);
            if (sent) {
                Report(outcomes, index, SyncOutcome(sent, WriteBoardRtc(handle.get(), board, log)));
                ++counts.set;
            } else {
                Report(outcomes, index, sent);
            }
            ++index;
            if (!counter.BoardDone()) return counts;
        }
    }
    return counts;
}

std::string SyncSummaryText(const SyncCounts& counts) {
    return Cp1251("Успешно синхронизированно ") + std::to_string(counts.set) + Cp1251(" из ") +
           std::to_string(counts.tried) + Cp1251(" узлов");
}
