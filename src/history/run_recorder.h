#pragma once
// One run on its way into the history: the run writes its log through Log(), which passes every
// line on to the real log and keeps a copy; the run's board outcomes are added as they come;
// Finish() records the run and, if the history could not be written, says so in one line of
// the real log. Recording never changes what the run does or writes otherwise.

#include "history/run_record.h"
#include "operations/runs.h"

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>

// Passes text on to another stream and keeps a copy of it.
class CopyingBuffer : public std::streambuf {
public:
    explicit CopyingBuffer(std::ostream& target) : target_(target) {}
    // Hands the copy over, leaving none behind (a large run's log is held once).
    std::string TakeCopy() { return std::move(copy_); }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    std::ostream& target_;
    std::string copy_;
};

class RunRecorder {
public:
    // `historyPath`: where the history lies (HistoryFilePath() for the program).
    RunRecorder(RunKind kind, std::ostream& log, std::string historyPath);
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    std::ostream& Log() { return log_; }
    // The outcomes of a synchronisation or a check over `list`; a check after a
    // synchronisation of the same list adds to the same boards.
    void AddSync(const NodeList& list, const BoardOutcomes& outcomes, const SyncCounts& counts);
    void AddCheck(const NodeList& list, const BoardOutcomes& outcomes);
    void SetExitStatus(int status) { run_.exitStatus = status; }
    // Records the run, ended now. Returns false when a line about the history went to the log
    // (not written, or a damaged history set aside).
    bool Finish();

private:
    void Add(const NodeList& list, const BoardOutcomes& outcomes, bool sync);

    std::ostream& target_;
    CopyingBuffer buffer_;
    std::ostream log_;
    std::string historyPath_;
    RunRecord run_;
};
