#pragma once
// One run on its way into the history: the run writes its log through Log(), which passes every
// line on to the real log and compresses a copy of it as it goes; the run's board outcomes are
// added as they come; Finish() records the run and, if the history could not be written, says
// so in one line of the real log. Recording never changes what the run does or writes otherwise.

#include "history/history_store.h"
#include "history/run_record.h"
#include "operations/runs.h"

#include <ostream>
#include <streambuf>
#include <string>
#include <utility>

// Passes text on to another stream and compresses a copy of it for the history.
class PackingBuffer : public std::streambuf {
public:
    explicit PackingBuffer(std::ostream& target) : target_(target) {}
    LogPacker& Packer() { return packer_; }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    std::ostream& target_;
    LogPacker packer_;
};

class RunRecorder {
public:
    // `historyPath`: where the history lies (HistoryFilePath() for the program); empty, the run
    // goes only to the real log.
    RunRecorder(RunKind kind, std::ostream& log, std::string historyPath);
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    std::ostream& Log() { return log_; }
    // The outcomes of a synchronisation or a check over `list`; a check after a synchronisation
    // of the same list adds to the same boards. The recorder reads the boards' groups, names and
    // addresses from `list` when the run is recorded: the list lives, with its boards in place,
    // until Finish(). An unattended run counts every board of `list` as tried.
    void AddSync(const NodeList& list, BoardOutcomes outcomes, const SyncCounts& counts);
    void AddCheck(const NodeList& list, BoardOutcomes outcomes);
    void SetExitStatus(int status) { run_.exitStatus = status; }
    void SetReference(RunReferenceFacts reference) { run_.reference = std::move(reference); }
    // Records the run, ended now. Returns false when a line about the history went to the log
    // (not written, or a damaged history set aside).
    bool Finish();
    // Once the run is recorded: the outcomes it was given, handed on rather than copied.
    BoardOutcomes TakeSync() { return std::move(sync_); }
    BoardOutcomes TakeCheck() { return std::move(check_); }

private:
    std::ostream& target_;
    PackingBuffer buffer_;
    std::ostream log_;
    std::string historyPath_;
    RunFacts run_;
    const NodeList* list_ = nullptr;  // the run's boards, in the run's order
    BoardOutcomes sync_;
    BoardOutcomes check_;
};
