#pragma once
// The three conversations with one board over its HTTP API (POST http://<ip>/api.php, form
// field json). Each call logs in, sends one command on the same handle (so the command carries
// the login's session cookie) and writes its lines, Windows-1251 text, to `log`. Each returns
// its outcome, which tests true when the call succeeded.

#include "board/board_outcome.h"
#include "board/offset_probe.h"
#include "store/node_list.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <curl/curl.h>

// A board on the local network answers a request within this many seconds, from the moment the
// request leaves, or is taken to be unreachable.
inline constexpr long kRequestTimeoutSeconds = 1L;

// Largest reply body accepted; a longer reply fails its request.
inline constexpr std::size_t kMaxReplyBytes = 1024 * 1024;
// What is kept of a reply body, and shown of it in the log: far more than any board's JSON
// reply, so that those are kept and shown whole, while a board that answers with a web page
// costs the run and its log this much.
inline constexpr std::size_t kKeptReplyBytes = 4096;

// A reply body as received: its first kKeptReplyBytes bytes, or all of it when it is to be read
// whole (a check's reply, whose time may come anywhere in it), and its full length.
struct ReplyBody {
    std::string kept;
    std::size_t length = 0;
    bool keepWhole = false;
};

// The reply as the log shows it: whole when it was kept whole, otherwise its start and a note
// of its full length (Windows-1251).
std::string ShownReply(const ReplyBody& reply);

// The calls below are the pieces a run's conversations are made of, taken at once: a check is
// CheckBoardTime's call, a synchronisation SetBoardTime's call and then WriteBoardRtc's, each
// logging in first as BoardLogin does.

// True when the login request went through; `httpStatus`, when given, receives the HTTP error
// status that failed it (0 for none).
bool BoardLogin(CURL* handle, const NodeParams& board, std::ostream& log, int* httpStatus = nullptr);

// TimeSent with the time sent (the computer's clock read just before the request), or
// Unreachable or TimeNotSent.
BoardResult SetBoardTime(CURL* handle, NodeParams board, std::ostream& log);
// RtcWritten, or Unreachable or RtcNotWritten.
BoardResult WriteBoardRtc(CURL* handle, const NodeParams& board, std::ostream& log);
// Checked with both clocks, and board.boardTime, board.checkTime and board.difference set; or
// Unreachable, ReadingFailed, WrongBoardType or BadTimeValue with the record unchanged.
BoardResult CheckBoardTime(CURL* handle, NodeParams& board, std::ostream& log);

// Writes a successful check's clocks into the board's record: boardTime, checkTime, difference.
void WriteCheckResult(NodeParams& board, const BoardResult& checked);

enum class BoardCallKind { SetTime, WriteRtc, Check, PreciseCheck };

// When a request left and when its answer came, on the computer's clock: the board handled it
// in between.
struct RequestTimes {
    Micros sent = 0;
    Micros received = 0;
    // The request's own round trip as libcurl timed it, from just before it was sent to its
    // answer: free of the time it waited to be sent or for its answer to be taken, which a loop
    // busy with hundreds of boards adds to the two above. 0 when not known.
    Micros wire = 0;
    // The computer's clock minus the steady clock as the answer was taken: a step of the
    // computer's clock (a time service on the computer) changes it. 0 when not known.
    Micros clockLead = 0;
};

// The computer's clock minus the steady clock, now (for RequestTimes::clockLead).
Micros ClockLead(Micros now, std::chrono::steady_clock::time_point steadyNow);

// libcurl's timing of the transfer just performed on `handle`, for RequestTimes::wire.
Micros WireTrip(CURL* handle);

// How a time request chooses its moment: at once, with the second then current; or ahead of
// the next second boundary by the board's one-way delay, so that it arrives at the boundary
// whose second it carries. Ahead of the boundary, a reading of the board's time goes between
// the login and the time request: the board answers it without work of its own, so its round
// trip tells the network's delay where the login's also holds the board's work on the login;
// the shorter of the two is taken, so that one held up by a delay spike does not move the set.
enum class TimeSending { AtOnce, AheadOfBoundary };

// One board call taken a request at a time, so that whoever performs the requests decides when
// each leaves: the calls above perform them at once, a run with many boards at once from its
// event loop. The call writes its lines to `log` as SetBoardTime, WriteBoardRtc or
// CheckBoardTime do; a precise check writes the check's first lines and then the measured
// difference. `board` must outlive it.
class BoardCall {
public:
    // Writes the call's first line.
    BoardCall(BoardCallKind kind, CURL* handle, const NodeParams& board, std::ostream& log,
              TimeSending timeSending = TimeSending::AtOnce);
    ~BoardCall();
    BoardCall(const BoardCall&) = delete;
    BoardCall& operator=(const BoardCall&) = delete;

    // Prepares the call's next request on the handle; false when the call has ended.
    bool Next();
    // When the prepared request is to leave, `now` or later; none: at once.
    std::optional<Micros> LeaveAt(Micros now);
    // The prepared request leaves at `now`: true when it goes; false when its moment passed too
    // long ago, and LeaveAt gives it a new one.
    bool Leave(Micros now);
    // The prepared request never leaves (the run was stopped): the call ends Stopped, the board
    // left as it was.
    void Drop();
    // Takes libcurl's result of the prepared request, writes its lines and resets the handle.
    void Finish(CURLcode transfer, const RequestTimes& times);
    // The outcome, once Next returned false.
    const BoardResult& Result() const { return result_; }

    // One request prepared on a board's handle; freed, it resets the handle.
    class Request;

private:
    enum class Step { Login, Reading, Command, Done };

    void PrepareTimeRequest(std::time_t second);
    void FinishLogin(bool succeeded, int httpStatus, const RequestTimes& times);
    void FinishCommand(bool succeeded, int httpStatus, const RequestTimes& times);
    void FinishReading(const RequestTimes& times);
    // Whether the computer's clock was stepped since the login's answer; a step starts the
    // comparison from the clock as it now reads.
    bool ComputerClockStepped(const RequestTimes& times);
    Micros OneWayDelay() const;
    bool ReadSystime(std::int32_t& seconds);

    const BoardCallKind kind_;
    const TimeSending timeSending_;
    CURL* const handle_;
    const NodeParams& board_;
    std::ostream& log_;
    Step step_ = Step::Login;
    std::unique_ptr<Request> request_;  // the prepared request, until it is finished
    std::time_t second_ = 0;   // the second the time request carries
    Micros boundary_ = 0;      // the second boundary it is to arrive at
    bool deferred_ = false;    // it already missed one boundary
    Micros plannedAt_ = 0;     // when a timed request was to leave
    Micros loginTrip_ = 0;
    std::optional<Micros> readingTrip_;  // the reading before a timed time request
    Micros clockLead_ = 0;               // RequestTimes::clockLead of the last answer compared
    Micros clockLeadAt_ = 0;             // when that answer was taken
    bool sessionGiven_ = false;  // the login's reply set a cookie
    OffsetProbe probe_;
    ReplyBody reply_;
    BoardResult result_;
};

// "+12 мс ± 2 мс", "-00:00:03,777 ± 3 мс" (Windows-1251): a difference measured below the second
// and its uncertainty, in microseconds, as whole milliseconds (FormatMillisecondDifference), the
// uncertainty rounded up.
std::string PreciseDifferenceText(Micros difference, Micros uncertainty);

std::string UrlEncode(const std::string& text);

// libcurl write callback collecting a reply body into `target`: keeps its start (or all of it),
// counts its length and fails the transfer beyond kMaxReplyBytes.
std::size_t AppendReply(char* data, std::size_t size, std::size_t count, ReplyBody* target);

enum class SystimeStatus { Ok, Missing, NotANumber, OutOfRange, Negative };
// Reads the board's time from an ntplist reply: the integer after the first ':' that follows
// the first "systime".
SystimeStatus ParseSystime(const std::string& reply, std::int32_t& seconds);
