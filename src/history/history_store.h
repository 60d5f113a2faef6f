#pragma once
// The run history: the SQLite file data/history.db beside the node file, in WAL mode, one
// transaction per run. Boards are kept once in their own table and referred to by number; a
// run's log is kept compressed. Old runs are dropped whenever a run is recorded, by a rule that
// no run made under a wrong clock can turn into the loss of the history (kHistoryKeptRuns).

#include "history/run_record.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct z_stream_s;

// Retention. The most recently recorded kHistoryKeptRuns runs are never dropped: more than a
// year of a daily synchronisation and a daily check. Older runs are dropped once they started
// more than kHistoryRetentionDays before the earliest start among the last kRetentionClockRuns
// recorded runs, so that a run under a clock set far ahead moves nothing on its own; and only
// from the oldest end, up to the first run to keep.
inline constexpr int kHistoryKeptRuns = 1000;
inline constexpr int kHistoryRetentionDays = 400;
inline constexpr int kRetentionClockRuns = 8;

std::string HistoryFilePath();

// A failure of the history file. `damaged` tells a file that is not a sound database (it is to
// be set aside) from one that cannot be used now (locked, read-only, disk full, or written by a
// newer version of the program, which is left as it is).
class HistoryError : public std::runtime_error {
public:
    HistoryError(const std::string& what, bool damaged) : std::runtime_error(what), damaged_(damaged) {}
    bool damaged() const { return damaged_; }

private:
    bool damaged_;
};

// A run's log as the history keeps it: the zlib stream of its Windows-1251 text, and the
// text's length.
struct PackedLog {
    std::string bytes;
    std::int64_t size = 0;
};

// Compresses a log as it is written, so that a long run's text is never held whole.
class LogPacker {
public:
    LogPacker();
    ~LogPacker();
    LogPacker(const LogPacker&) = delete;
    LogPacker& operator=(const LogPacker&) = delete;

    // Never throws: a failure shows in Finish().
    void Add(const char* text, std::size_t count);
    // The log written so far, compressed; nothing can be added afterwards. Throws HistoryError
    // when the log could not be compressed.
    PackedLog Finish();

private:
    bool Deflate(int flush);

    std::unique_ptr<z_stream_s> stream_;
    bool open_ = false;  // the stream was set up and is not finished
    bool failed_ = false;
    PackedLog packed_;
};

class HistoryStore {
public:
    enum class Mode { ReadOnly, ReadWrite };
    // Opens (ReadWrite: creates, for its owner alone) the history at `path`. Throws HistoryError;
    // ReadOnly also when the file does not exist.
    HistoryStore(const std::string& path, Mode mode);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Adds the run in one transaction and drops the runs that fell out of the retention period.
    // Returns the run's number. Throws HistoryError.
    std::int64_t Record(const RunFacts& run, const PackedLog& log, const std::vector<BoardRunView>& boards);
    std::int64_t Record(const RunRecord& run);

    // Newest first: in the reverse order of recording, whatever the computer's clock said.
    std::vector<RunSummary> Runs();
    // The run of that kind recorded last.
    std::optional<RunSummary> LastRun(RunKind kind);
    // The unattended run recorded last, when it did not set every board and some board it left
    // unset has not been set by any run recorded after it; empty otherwise.
    std::optional<RunSummary> UnsettledUnattendedRun();
    std::string RunLog(std::int64_t run);
    // In the run's order.
    std::vector<BoardRunRecord> RunBoards(std::int64_t run);
    std::vector<BoardIdentity> Boards();
    // Oldest first.
    std::vector<BoardHistoryEntry> BoardHistory(std::int64_t board);
    // DriftPerDay over the board's runs since its last synchronisation, read without the rest
    // of its history.
    std::optional<Drift> BoardDrift(std::int64_t board);

private:
    class Statement;
    void Open(Mode mode);
    std::int64_t ReadVersion();
    // Throws the HistoryError for a schema version other than this program's.
    void CheckVersion(std::int64_t found);
    void Execute(const char* sql);
    // Throws the HistoryError for an SQLite result code.
    [[noreturn]] void Fail(int code);
    static RunSummary ReadRun(const Statement& row);
    std::vector<BoardHistoryEntry> ReadHistory(Statement& statement);

    sqlite3* db_ = nullptr;
    std::string path_;
};

// Records `run` in the history at `path`, never throwing. Returns the line for the log
// (Windows-1251, with its line end) when the history could not be written, or when a damaged
// history was set aside and a new one started; empty otherwise.
std::string RecordRunInHistory(const std::string& path, const RunFacts& run, LogPacker& log,
                               const std::vector<BoardRunView>& boards);
std::string RecordRunInHistory(const std::string& path, const RunRecord& run);
