#include "operations/run_recorder.h"

#include "board/local_time.h"

#include <algorithm>
#include <utility>

PackingBuffer::int_type PackingBuffer::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    packer_.Add(&c, 1);
    target_.put(c);
    return ch;
}

std::streamsize PackingBuffer::xsputn(const char* text, std::streamsize count) {
    packer_.Add(text, static_cast<std::size_t>(count));
    target_.write(text, count);
    return count;
}

int PackingBuffer::sync() {
    target_.flush();
    return 0;
}

RunRecorder::RunRecorder(RunKind kind, std::ostream& log, std::string historyPath)
    : target_(log), buffer_(log), log_(&buffer_), historyPath_(std::move(historyPath)) {
    run_.kind = kind;
    run_.started = ComputerSecondNow();
}

void RunRecorder::AddSync(const NodeList& list, BoardOutcomes outcomes, const SyncCounts& counts) {
    if (!list_) list_ = &list;
    sync_ = std::move(outcomes);
    // The unattended run answers for every board of its list: those it never reached count as
    // tried and not set.
    run_.tried = run_.kind == RunKind::Unattended ? BoardCount(list) : counts.tried;
    run_.set = counts.set;
}

void RunRecorder::AddCheck(const NodeList& list, BoardOutcomes outcomes) {
    if (!list_) list_ = &list;
    check_ = std::move(outcomes);
}

namespace {

const BoardResult* OutcomeAt(const BoardOutcomes& outcomes, std::size_t index) {
    return index < outcomes.size() && outcomes[index] ? &*outcomes[index] : nullptr;
}

}  // namespace

bool RunRecorder::Finish() {
    log_.flush();
    if (historyPath_.empty()) return true;
    run_.ended = ComputerSecondNow();
    std::vector<BoardRunView> boards;
    if (list_) {
        boards.reserve(std::max(sync_.size(), check_.size()));
        std::size_t index = 0;
        for (const GroupParams& group : list_->groups) {
            for (const NodeParams& board : group.nodes) {
                const BoardResult* sync = OutcomeAt(sync_, index);
                const BoardResult* check = OutcomeAt(check_, index);
                ++index;
                // Boards a run by hand never reached (it was stopped) are not part of it; those of
                // the unattended run are kept without an outcome, until a later run sets them.
                if (sync || check || run_.kind == RunKind::Unattended)
                    boards.push_back({&group.name, &board.name, &board.ip, sync, check});
            }
        }
    }
    const std::string line = RecordRunInHistory(historyPath_, run_, buffer_.Packer(), boards);
    if (line.empty()) return true;
    target_ << line << std::flush;
    return false;
}
