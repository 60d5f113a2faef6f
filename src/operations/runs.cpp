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

void WriteGroupHeader(std::ostream& log, const GroupParams& group) {
    static const std::string kGroup = Cp1251("Группа ");
    log << kGroup << group.name << "\n";
}

}  // namespace

bool RunCheck(NodeList& list, std::ostream& log, const RunProgressStart& startProgress) {
    CurlHandle handle(curl_easy_init());
    if (!handle) return false;
    ProgressCounter counter(startProgress);
    for (GroupParams& group : list.groups) {
        WriteGroupHeader(log, group);
        for (NodeParams& board : group.nodes) {
            CheckBoardTime(handle.get(), board, log);
            if (!counter.BoardDone()) return true;
        }
    }
    return true;
}

SyncCounts RunSync(const NodeList& list, std::ostream& log, const RunProgressStart& startProgress) {
    SyncCounts counts;
    CurlHandle handle(curl_easy_init());
    if (!handle) return counts;
    ProgressCounter counter(startProgress);
    for (const GroupParams& group : list.groups) {
        WriteGroupHeader(log, group);
        for (const NodeParams& board : group.nodes) {
            ++counts.tried;
            if (SetBoardTime(handle.get(), board, log)) {
                WriteBoardRtc(handle.get(), board, log);
                ++counts.set;
            }
            if (!counter.BoardDone()) return counts;
        }
    }
    return counts;
}

std::string SyncSummaryText(const SyncCounts& counts) {
    return Cp1251("Успешно синхронизированно ") + std::to_string(counts.set) + Cp1251(" из ") +
           std::to_string(counts.tried) + Cp1251(" узлов");
}
