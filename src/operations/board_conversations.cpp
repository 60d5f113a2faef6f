#include "operations/board_conversations.h"

#include "board/board_api.h"

#include <optional>

namespace {

class Check : public BoardConversation {
public:
    Check(NodeParams& board, CURL* handle, std::ostream& log, BoardResult& outcome)
        : board_(board), outcome_(outcome), call_(BoardCallKind::Check, handle, board, log) {}

    bool Next() override {
        if (call_.Next()) return true;
        outcome_ = call_.Result();
        if (outcome_) WriteCheckResult(board_, outcome_);
        return false;
    }
    bool NeedsSecond() const override { return false; }
    void SetSecond(std::time_t) override {}
    void Finish(CURLcode transfer) override { call_.Finish(transfer); }
    bool Succeeded() const override { return static_cast<bool>(outcome_); }

private:
    NodeParams& board_;
    BoardResult& outcome_;
    BoardCall call_;
};

class Sync : public BoardConversation {
public:
    Sync(const NodeParams& board, CURL* handle, std::ostream& log, BoardResult& outcome)
        : board_(board), handle_(handle), log_(log), outcome_(outcome), call_(BoardCallKind::SetTime, handle, board, log) {}

    bool Next() override {
        if (call_.Next()) return true;
        if (!rtc_) {
            outcome_ = call_.Result();
            if (!outcome_) return false;
            // The RTC step's own first line is written as it starts.
            rtc_.emplace(BoardCallKind::WriteRtc, handle_, board_, log_);
        }
        if (rtc_->Next()) return true;
        // The time sent stays; whether the RTC was written replaces the outcome.
        outcome_.outcome = rtc_->Result() ? BoardOutcome::RtcWritten : BoardOutcome::RtcNotWritten;
        outcome_.httpStatus = rtc_->Result().httpStatus;
        return false;
    }
    bool NeedsSecond() const override { return !rtc_ && call_.NeedsSecond(); }
    void SetSecond(std::time_t second) override { call_.SetSecond(second); }
    void Finish(CURLcode transfer) override { (rtc_ ? *rtc_ : call_).Finish(transfer); }
    bool Succeeded() const override { return rtc_.has_value(); }

private:
    const NodeParams& board_;
    CURL* const handle_;
    std::ostream& log_;
    BoardResult& outcome_;
    BoardCall call_;
    std::optional<BoardCall> rtc_;
};

}  // namespace

std::unique_ptr<BoardConversation> CheckConversation(NodeParams& board, CURL* handle, std::ostream& log,
                                                     BoardResult& outcome) {
    return std::make_unique<Check>(board, handle, log, outcome);
}

std::unique_ptr<BoardConversation> SyncConversation(const NodeParams& board, CURL* handle, std::ostream& log,
                                                    BoardResult& outcome) {
    return std::make_unique<Sync>(board, handle, log, outcome);
}
