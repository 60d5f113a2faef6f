#pragma once
// The conversations of the runs with one board, in the order the board API prescribes: a check
// (login, ntplist), a synchronisation (login, setSysTime, then login, sys2hwclock) and a precise
// check (login, then ntplist at chosen moments).

#include "board/board_outcome.h"
#include "operations/board_loop.h"
#include "store/node_list.h"

#include <memory>
#include <ostream>

// Checks `board` and writes a successful check's clocks into it; the outcome goes to `outcome`.
std::unique_ptr<BoardConversation> CheckConversation(NodeParams& board, CURL* handle, std::ostream& log,
                                                     BoardResult& outcome);

// Sets the board's time and, once that succeeded, its RTC. The outcome goes to `outcome`: that
// of the time request, or, once the time was sent, RtcWritten or RtcNotWritten with the time
// sent. Succeeds when the time was sent.
std::unique_ptr<BoardConversation> SyncConversation(const NodeParams& board, CURL* handle, std::ostream& log,
                                                    BoardResult& outcome, TimeSending timeSending);

// Measures how far the board's clock is from the computer's, below the second, and writes the
// clocks into the board's record as a check does, the difference rounded to the second.
std::unique_ptr<BoardConversation> PreciseCheckConversation(NodeParams& board, CURL* handle, std::ostream& log,
                                                            BoardResult& outcome);
