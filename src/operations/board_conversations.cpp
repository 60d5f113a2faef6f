/*
 * Wraps board calls as the conversations that the board loop drives. The loop calls Next until it
 * returns false; after each true it times the prepared request through LeaveAt and Leave, then
 * hands back the transfer through Finish or gives the request up through Drop, and these go to the
 * call in progress. The Next that ends a conversation has filled the outcome. The conversations
 * keep references to the record, the log and the outcome, so all three must outlive them.
 */
#include "operations/board_conversations.h"

#include "board/board_api.h"

#include <optional>

namespace {

// A check or a precise check: one board call, its result written into the record.
class Reading : public BoardConversation {
public:
    Reading(BoardCallKind kind, NodeParams& board, CURL* handle, std::ostream& log, BoardResult& outcome)
        : board_(board), outcome_(outcome), call_(kind, handle, board, log) {}

    bool Next() override {
        if (call_.Next()) return true;
        outcome_ = call_.Result();
        // After a failed call the record keeps the clocks it had.
        if (outcome_) WriteCheckResult(board_, outcome_);
        return false;
    }
    std::optional<Micros> LeaveAt(Micros now) override { return call_.LeaveAt(now); }
    bool Leave(Micros now) override { return call_.Leave(now); }
    void Drop() override { call_.Drop(); }
    void Finish(CURLcode transfer, const RequestTimes& times) override { call_.Finish(transfer, times); }
    // Reads the outcome, so it tells about this conversation only once Next has returned false.
    bool Succeeded() const override { return static_cast<bool>(outcome_); }

private:
    NodeParams& board_;
    BoardResult& outcome_;
    BoardCall call_;
};

// Runs two calls in turn on one handle; whether rtc_ holds a value tells which one is current.
class Sync : public BoardConversation {
public:
    Sync(const NodeParams& board, CURL* handle, std::ostream& log, BoardResult& outcome, TimeSending timeSending)
        : board_(board), handle_(handle), log_(log), outcome_(outcome),
          call_(BoardCallKind::SetTime, handle, board, log, timeSending) {}

    bool Next() override {
        // Asked again on every Next, also during the RTC step, so an ended call must go on
        // returning false.
        if (call_.Next()) return true;
        if (!rtc_) {
            outcome_ = call_.Result();
            // Without the time set, the RTC is not touched and the time request's failure stands
            // as the outcome.
            if (!outcome_) return false;
            // The RTC step's own first line is written as it starts.
            rtc_.emplace(BoardCallKind::WriteRtc, handle_, board_, log_);
        }
        if (rtc_->Next()) return true;
        // The time sent stays; whether the RTC was written replaces the outcome.
        outcome_.outcome = rtc_->Result() ? BoardOutcome::RtcWritten : BoardOutcome::RtcNotWritten;
        // The status now belongs to the RTC request, matching the outcome above.
        outcome_.httpStatus = rtc_->Result().httpStatus;
        return false;
    }
    std::optional<Micros> LeaveAt(Micros now) override { return Current().LeaveAt(now); }
    bool Leave(Micros now) override { return Current().Leave(now); }
    void Drop() override { Current().Drop(); }
    void Finish(CURLcode transfer, const RequestTimes& times) override { Current().Finish(transfer, times); }
    // Stays true when the RTC write fails, since rtc_ is made only after the time request
    // succeeded.
    bool Succeeded() const override { return rtc_.has_value(); }

private:
    // Switches inside Next, between two requests, so a Finish reaches the call that prepared its
    // request.
    BoardCall& Current() { return rtc_ ? *rtc_ : call_; }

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
    return std::make_unique<Reading>(BoardCallKind::Check, board, handle, log, outcome);
}

std::unique_ptr<BoardConversation> SyncConversation(const NodeParams& board, CURL* handle, std::ostream& log,
                                                    BoardResult& outcome, TimeSending timeSending) {
    return std::make_unique<Sync>(board, handle, log, outcome, timeSending);
}

std::unique_ptr<BoardConversation> PreciseCheckConversation(NodeParams& board, CURL* handle, std::ostream& log,
                                                            BoardResult& outcome) {
    return std::make_unique<Reading>(BoardCallKind::PreciseCheck, board, handle, log, outcome);
}
