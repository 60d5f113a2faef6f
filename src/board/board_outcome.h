#pragma once
// What one board call, or one board of a run, came to. The numbers are kept in the run history:
// never renumber, only add.

#include <cstdint>
#include <optional>

enum class BoardOutcome : std::uint8_t {
    RtcWritten = 0,      // time sent and copied into the RTC: the board is set
    RtcNotWritten = 1,   // time sent, but the copy into the RTC failed
    Checked = 2,         // the board's time was read
    Unreachable = 3,     // the login request failed
    TimeNotSent = 4,     // the setSysTime request failed
    WrongBoardType = 5,  // the ntplist reply holds no "systime"
    BadTimeValue = 6,    // the "systime" value is no usable time
    ReadingFailed = 7,   // the ntplist request failed
    TimeSent = 8,        // SetBoardTime alone succeeded (the RTC step follows)
    Measured = 9,        // a precise check measured the difference below the second
    Stopped = 10,        // a stop left the board untouched: not in trouble, its earlier result stands
};

// True for the outcomes of a call that did what it was asked.
inline bool Succeeded(BoardOutcome outcome) {
    return outcome == BoardOutcome::RtcWritten || outcome == BoardOutcome::Checked ||
           outcome == BoardOutcome::TimeSent || outcome == BoardOutcome::Measured;
}

struct PreciseDifference {
    std::int64_t micros = 0;
    std::int64_t uncertaintyMicros = 0;
};

struct BoardResult {
    BoardOutcome outcome = BoardOutcome::Unreachable;
    // The HTTP error status (400 and above) that failed the last request; 0 when the request
    // failed in transport or did not fail.
    int httpStatus = 0;
    // The computer's clock when the time was sent (SetBoardTime) or when the board's answer
    // came (CheckBoardTime), epoch seconds; 0 when the call did not get that far.
    std::int64_t computerTime = 0;
    // CheckBoardTime: the board's clock, epoch seconds; a precise check: the computer's second
    // less the measured difference, rounded to the nearest second.
    std::int64_t boardTime = 0;
    // Known below the second: how far the board's clock was behind the computer's (negative:
    // ahead), in microseconds, and the most the truth can be from it. A precise check measures
    // it; a time sent has it from its own round trip, the board set to the second it carries
    // somewhere between the request's departure and its answer.
    std::optional<PreciseDifference> precise;

    explicit operator bool() const { return Succeeded(outcome); }
};
