#pragma once
// The engine of the runs: works on the boards of a run up to `parallel` at a time, each on a
// worker thread with an HTTP client handle of its own (so each board's session cookie stays its
// own), and hands each board's result and log lines back to the calling thread in board order.

#include "board/board_api.h"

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

// Most boards a run talks to at once; a larger setting is capped to it.
inline constexpr int kMaxParallel = 1024;

class BoardWorkers;

// One board's turn, on a worker thread.
class BoardTurn {
public:
    BoardTurn(BoardWorkers& workers, CURL* handle, std::size_t index, std::ostream& log)
        : handle(handle), index(index), log(log), workers_(workers) {}

    CURL* const handle;
    const std::size_t index;  // the board's place in the run
    std::ostream& log;        // the board's own lines

    // Sends the request prepared on `handle` as soon as the computer's clock turns to a new
    // second, together with the requests of every other board ready by then: `setTime` puts
    // that second in the request, called ahead of time and again should the second turn out
    // otherwise. The board gives up its place among the `parallel` while it
    // waits, so the run goes on meanwhile. Returns libcurl's result of this board's request once
    // all of them have been answered (or timed out), so that no board's later requests delay
    // the others' times.
    CURLcode SendOnNextSecond(const SetTime& setTime);

private:
    BoardWorkers& workers_;
};

// A board's work: writes the board's lines to turn.log and returns whether the board succeeded.
using BoardWork = std::function<bool(BoardTurn& turn)>;
// Called on the calling thread for each board that ran, in board order; false stops the run:
// no board is started any more, and the boards in flight still finish and are reported.
using BoardReport = std::function<bool(std::size_t index, bool succeeded, const std::string& lines)>;
// Called on the calling thread about every 50 ms while it waits for boards; false stops the run
// as above.
using StillWaiting = std::function<bool()>;

// Runs `work` for the boards 0 .. count-1, starting them in order, at most `parallel` (1 ..
// kMaxParallel) talking at once, each on a worker thread; `firstHandle` serves the first worker
// and each further worker makes its own. A few workers are started at once, and one more for
// each worker that a board holds for more than a few milliseconds, so that a run of boards that
// answer at once does not keep `parallel` threads. With `parallel` 1 the boards run one after another on
// the calling thread, all on `firstHandle`, each reported before the next starts, and `waiting`
// is never called. Returns false when the run was stopped.
bool WorkOnBoards(std::size_t count, int parallel, CurlHandle firstHandle, const BoardWork& work,
               const BoardReport& report, const StillWaiting& waiting);
