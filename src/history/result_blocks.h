#pragma once
// What became of each board in a run, as the history file keeps it: the boards' results packed
// by blocks of kBoardsPerBlock board numbers, one row of the results table per run and block.
// A row holds a few hundred bytes, so a year of daily runs over thousands of boards is a small
// file, and one board's history is one short row per run.

#include "board/board_outcome.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::int64_t kBoardsPerBlock = 32;

inline std::int64_t BlockOf(std::int64_t board) { return board / kBoardsPerBlock; }

// One pass (the synchronisation or the check) over one board, in the file's terms: times as
// seconds from the run's start.
struct StoredPass {
    BoardOutcome outcome = BoardOutcome::Unreachable;
    std::optional<std::int64_t> http;        // the HTTP error status, when one failed the call
    std::optional<std::int64_t> at;          // when the time was sent or the answer came
    std::optional<std::int64_t> difference;  // the computer's time less the board's, seconds
    std::optional<PreciseDifference> precise;
};

// One board's place in a run.
struct StoredResult {
    std::int64_t board = 0;
    std::int64_t seq = 0;  // the place in the run's order
    std::optional<StoredPass> sync;
    std::optional<StoredPass> check;
};

// The results of one block, ordered by board and then place, packed into a row's bytes.
std::string PackBlock(const std::vector<StoredResult>& results);
// Appends the results a row of block `block` holds, in the order they were packed. Throws the
// HistoryError of a damaged file when the bytes are not such a row.
void UnpackBlock(std::string_view bytes, std::int64_t block, std::vector<StoredResult>& results);
