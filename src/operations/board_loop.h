#pragma once
// The engine of the runs: talks to the boards of a run, at most `parallel` of them at once, all
// from the calling thread. Above one board at a time it is one event loop over libcurl's multi
// interface, each board a conversation taken a request at a time on an HTTP client handle of its
// own (so each board's session cookie stays its own); each board's result and lines are handed
// back in board order.

#include <curl/curl.h>

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

struct CurlHandleDeleter {
    void operator()(CURL* handle) const;
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

// Most boards a run has in flight at once; a larger setting is capped to it.
inline constexpr int kMaxParallel = 1024;
// A board whose time request waits for a second boundary gives up its slot, keeping its
// connection open and idle; the boards with a connection open, in flight or idle, are at most
// this many per slot (and never more than the connection capacity).
inline constexpr int kOpenBoardsPerSlot = 8;

// One board's part of a run, taken a request at a time on the board's handle.
class BoardConversation {
public:
    virtual ~BoardConversation() = default;
    // Prepares the next request on the handle; false when the conversation has ended.
    virtual bool Next() = 0;
    // The prepared request is a time request: it leaves just after a second boundary, with the
    // second put in by SetSecond (called ahead of time, and again should the second differ).
    virtual bool NeedsSecond() const = 0;
    virtual void SetSecond(std::time_t second) = 0;
    // Takes libcurl's result of the prepared request.
    virtual void Finish(CURLcode transfer) = 0;
    // Once Next returned false: whether the board succeeded.
    virtual bool Succeeded() const = 0;
};

// Starts board `index`'s conversation on `handle`, its lines going to `log`.
using StartConversation =
    std::function<std::unique_ptr<BoardConversation>(std::size_t index, CURL* handle, std::ostream& log)>;
// Called for each board that ran, in board order; false stops the run: no board is started any
// more, and the boards in conversation still finish and are reported.
using BoardReport = std::function<bool(std::size_t index, bool succeeded, const std::string& lines)>;
// Called about every 50 ms while no board was reported; false stops the run as above.
using StillWaiting = std::function<bool()>;

// Talks to the boards 0 .. count-1, starting them in order, at most `parallel` (1 ..
// kMaxParallel) in conversation at once. With `parallel` 1 the boards run one after another on
// `firstHandle`, each request performed at once and each board reported before the next starts;
// `waiting` is never called. Above 1, `firstHandle` serves the first board, and time requests
// ready for the same second boundary leave together just after it. Returns false when the run
// was stopped. An exception from a callback or a conversation ends the run: every transfer is
// removed, every handle freed, and the exception goes on to the caller.
bool TalkToBoards(std::size_t count, int parallel, CurlHandle firstHandle, const StartConversation& start,
                  const BoardReport& report, const StillWaiting& waiting);
