#pragma once
// The engine of the runs: talks to the boards of a run, at most `parallel` of them at once, all
// from the calling thread. Above one board at a time it is one event loop over libcurl's multi
// interface, each board a conversation taken a request at a time on an HTTP client handle of its
// own (so each board's session cookie stays its own); each board's result and lines are handed
// back in board order.

#include "board/board_api.h"
#include "operations/run_clock.h"

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

struct CurlHandleDeleter {
    void operator()(CURL* handle) const;
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

// Most boards a run has in flight at once; a larger setting is refused for it.
inline constexpr int kMaxParallel = 1024;
// A board whose next request waits for its moment (a time request for a second boundary, a
// reading of a precise check) gives up its slot, keeping its connection open and idle; the
// boards with a connection open, in flight or idle, are at most this many per slot (and never
// more than the connection capacity).
inline constexpr int kOpenBoardsPerSlot = 8;

// One board's part of a run, taken a request at a time on the board's handle.
class BoardConversation {
public:
    virtual ~BoardConversation() = default;
    // Prepares the next request on the handle; false when the conversation has ended.
    virtual bool Next() = 0;
    // When the prepared request is to leave, `now` or later; none: as soon as it has a slot.
    virtual std::optional<Micros> LeaveAt(Micros now) = 0;
    // Called as the prepared request leaves at `now`; false when a timed request's moment passed
    // too long ago: it stays, and LeaveAt gives it a new moment.
    virtual bool Leave(Micros now) = 0;
    // The run was stopped while the prepared request waited for its moment: it never leaves,
    // and the next Next ends the conversation.
    virtual void Drop() = 0;
    // Takes libcurl's result of the request, and when it left and its answer came.
    virtual void Finish(CURLcode transfer, const RequestTimes& times) = 0;
    // Once Next returned false: whether the board succeeded.
    virtual bool Succeeded() const = 0;
};

// Starts board `index`'s conversation on `handle`, its lines going to `log`.
using StartConversation =
    std::function<std::unique_ptr<BoardConversation>(std::size_t index, CURL* handle, std::ostream& log)>;
// Board `index`'s address: boards with the same one are never in conversation at once.
using BoardAddress = std::function<const std::string&(std::size_t index)>;
// Called for each board that ran, in board order; false stops the run: no board is started any
// more, no request waiting for its moment leaves, and the boards in conversation finish and are
// reported.
using BoardReport = std::function<bool(std::size_t index, bool succeeded, const std::string& lines)>;
// Called about every 50 ms while no board was reported; false stops the run as above.
using StillWaiting = std::function<bool()>;

struct BoardRun {
    std::size_t count = 0;
    int parallel = 1;
    BoardAddress address;
    StartConversation start;
    BoardReport report;
    StillWaiting waiting;  // may be empty
    const RunClock* clock = &ComputerClock();
};

// Talks to the boards 0 .. count-1, starting them in order, at most `parallel` (1 ..
// kMaxParallel) in conversation at once. With `parallel` 1 the boards run one after another on
// `firstHandle`, each request performed as soon as its moment comes and each board reported
// before the next starts. Above 1, `firstHandle` serves the first board; a request leaves as soon
// as it is prepared (or at its moment), the computer's clock read as it leaves and as its answer
// is taken. Returns false when the run was stopped. An exception from a callback or a
// conversation ends the run: every transfer is removed, every handle freed, and the exception
// goes on to the caller.
bool TalkToBoards(const BoardRun& run, CurlHandle firstHandle);
