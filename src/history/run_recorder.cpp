/*
 * Text written to the recorder's stream goes through CopyingBuffer to the real log and into a
 * copy, while AddSync and AddCheck fill one list of boards by position. Finish() joins the two in
 * run_ and hands it to RecordRunInHistory, so it comes after the last log text and outcomes.
 */
#include "history/run_recorder.h"

#include "history/history_store.h"

#include <algorithm>
#include <ctime>
#include <utility>

// The buffer has no put area, so a character put singly arrives here at once and nothing waits to
// be copied.
CopyingBuffer::int_type CopyingBuffer::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    copy_ += c;
    target_.put(c);
    return ch;
}

std::streamsize CopyingBuffer::xsputn(const char* text, std::streamsize count) {
    copy_.append(text, static_cast<std::size_t>(count));
    target_.write(text, count);
    return count;
}

int CopyingBuffer::sync() {
    target_.flush();
    return 0;
}

RunRecorder::RunRecorder(RunKind kind, std::ostream& log, std::string historyPath)
    : target_(log), buffer_(log), log_(&buffer_), historyPath_(std::move(historyPath)) {
    run_.kind = kind;
    run_.started = std::time(nullptr);
}

void RunRecorder::Add(const NodeList& list, const BoardOutcomes& outcomes, bool sync) {
    // The first call creates the rows; a later one fills only its own pass at the same index, so
    // both must walk the same boards in the same order.
    const bool fresh = run_.boards.empty();
    if (fresh) run_.boards.reserve(outcomes.size());
    std::size_t index = 0;
    for (const GroupParams& group : list.groups) {
        for (const NodeParams& board : group.nodes) {
            if (index >= outcomes.size()) return;
            if (fresh) run_.boards.push_back({group.name, board.name, board.ip, std::nullopt, std::nullopt});
            if (index < run_.boards.size()) (sync ? run_.boards[index].sync : run_.boards[index].check) = outcomes[index];
            ++index;
        }
    }
}

void RunRecorder::AddSync(const NodeList& list, const BoardOutcomes& outcomes, const SyncCounts& counts) {
    Add(list, outcomes, true);
    run_.tried = counts.tried;
    run_.set = counts.set;
}

void RunRecorder::AddCheck(const NodeList& list, const BoardOutcomes& outcomes) {
    Add(list, outcomes, false);
}

bool RunRecorder::Finish() {
    log_.flush();
    run_.ended = std::time(nullptr);
    run_.log = buffer_.TakeCopy();
    // Boards the run never reached (it was stopped) are not part of it.
    std::vector<BoardRunRecord>& boards = run_.boards;
    boards.erase(std::remove_if(boards.begin(), boards.end(), [](const BoardRunRecord& b) { return !b.sync && !b.check; }),
                 boards.end());
    // An empty line means there is nothing to report. Otherwise it goes straight to target_, as
    // the log's copy was already taken.
    const std::string line = RecordRunInHistory(historyPath_, run_);
    if (line.empty()) return true;
    target_ << line << std::flush;
    return false;
}
