#pragma once
// The check run and the synchronisation run over a board list, without any window: the GUI
// wraps them with a progress dialog, the unattended start and the benchmarks call them directly.
// Up to `parallel` boards are talked to at once; the log still gets each board's lines as one
// block, in list order, and the progress values come in list order.

#include "board/board_outcome.h"
#include "operations/run_clock.h"
#include "store/node_list.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

struct SyncCounts {
    int tried = 0;   // boards the run started to process
    int set = 0;     // boards whose login and time transfer succeeded
    bool stopped = false;  // the user stopped the run before every board was tried
};

// A run ended by an exception; what() is the exception's own text. The run's log has its line.
class RunEnded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Boards talked to at once when the caller's settings do not say.
inline constexpr int kDefaultParallel = 128;

// The progress value while the run waits for boards in flight: nothing new to show, but the
// window gets its turn and may stop the run.
inline constexpr int kProgressWaiting = -1;

// Called after each board with the progress value min(counter, 99), and with kProgressWaiting
// while the run waits; returns false when the user asked to stop, which ends the whole run: no
// board is started any more and the boards in conversation finish. An exception it throws, or
// any other that ends a run (a failed allocation), ends the run at once and goes on to the run's
// caller as RunEnded, after a log line naming the first board left without its lines and the
// cause.
using RunProgress = std::function<bool(int value)>;
// Makes a run's progress callback once the run's HTTP client exists, so that nothing is shown
// for a run that cannot start. The callback, and whatever shows it, lives until the run ends.
// A null starter, or a null callback, shows no progress.
using RunProgressStart = std::function<RunProgress()>;

// What a run's board calls came to: one entry per board of the run's list, in list order group
// by group; a board the run did not reach stays empty. For a synchronisation a board whose time
// was sent has RtcWritten or RtcNotWritten, with the time sent.
using BoardOutcomes = std::vector<std::optional<BoardResult>>;

// Checks every board of `list`, writing the results into it, and into `outcomes` when given.
// Returns false when the HTTP client could not be created (nothing was done).
// Every run reads `clock` (the reference's, see run_reference.h) for the times it sends and the
// differences it measures.
bool RunCheck(NodeList& list, std::ostream& log, const RunProgressStart& startProgress, int parallel,
              BoardOutcomes* outcomes = nullptr, const RunClock& clock = ComputerClock());

// Measures every board of `list` below the second, writing the results into it as a check does
// (the difference rounded to the second), and into `outcomes` when given; after the last board,
// one line of how many were measured and how far off they were (none for a list without boards). Returns false when the HTTP
// client could not be created (nothing was done).
// With `parallel` 1 and more than one board, it starts with OneAtATimePreciseText's line.
bool RunPreciseCheck(NodeList& list, std::ostream& log, const RunProgressStart& startProgress, int parallel,
                     BoardOutcomes* outcomes = nullptr, const RunClock& clock = ComputerClock());

// A board's precise check takes about this long, its readings waiting for its clock's seconds.
inline constexpr int kOneBoardPreciseSeconds = 7;
// The line a precise check of `boards` boards one at a time (Parallel=1) starts with: how long it
// takes, which a daily task with MeasureBeforeSync=1 waits for before it sets any board.
std::string OneAtATimePreciseText(int boards);

// "Точно измерено N из M узлов; разница по модулю: 95-й процентиль P мс, наибольшая L мс"
// (Windows-1251), over the measured boards' absolute differences in microseconds, each as
// FormatMillisecondDifference writes it.
std::string PreciseSummaryText(std::vector<std::int64_t> absoluteDifferences, std::size_t boards);

// Sets the time and RTC of every board of `list`; the outcomes go to `outcomes` when given. With
// more than one board at a time, each time is sent ahead of a second boundary by the board's
// one-way delay, with that boundary's second, so that it arrives as the second begins.
SyncCounts RunSync(const NodeList& list, std::ostream& log, const RunProgressStart& startProgress, int parallel,
                   BoardOutcomes* outcomes = nullptr, const RunClock& clock = ComputerClock());

// "Успешно синхронизированно N из M узлов" (Windows-1251).
std::string SyncSummaryText(const SyncCounts& counts);
