#include "app/log_lines.h"

#include <algorithm>

namespace {

// A block's room: large enough that blocks are few, small enough that the unused end of the
// last one stays small. A longer line has a block of its own, grown as it needs.
constexpr std::size_t kBlockSize = 64 * 1024;

}  // namespace

void LogLines::Append(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const bool lineOpen = !blocks_.empty() && !blocks_.back().empty() && blocks_.back().back() != '\n';
        const std::size_t end = text.find('\n', at);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (!lineOpen) {
            starts_.push_back(0);  // placed by MakeRoom
            if (blocks_.empty() || blocks_.back().size() + (next - at) > kBlockSize) {
                blocks_.emplace_back().reserve(kBlockSize);
                firstLines_.push_back(starts_.size() - 1);
            }
            starts_.back() = static_cast<std::uint32_t>(blocks_.back().size());
        } else {
            MakeRoom(next - at);
        }
        blocks_.back().append(text.substr(at, next - at));
        at = next;
    }
}

void LogLines::MakeRoom(std::size_t count) {
    std::string& last = blocks_.back();
    const std::size_t lineStart = starts_.back();
    // A line that is alone in its block grows there; otherwise it moves to a new block when the
    // piece does not fit.
    if (lineStart == 0 || last.size() + count <= kBlockSize) return;
    const std::string moved = last.substr(lineStart);
    last.erase(lineStart);
    blocks_.emplace_back().reserve(std::max(kBlockSize, moved.size() + count));
    blocks_.back() = moved;
    firstLines_.push_back(starts_.size() - 1);
    starts_.back() = 0;
}

std::size_t LogLines::BlockOf(std::size_t line) const {
    return static_cast<std::size_t>(std::upper_bound(firstLines_.begin(), firstLines_.end(), line) - firstLines_.begin()) -
           1;
}

std::string_view LogLines::Line(std::size_t index) const {
    const std::size_t block = BlockOf(index);
    const std::string& text = blocks_[block];
    const std::size_t start = starts_[index];
    const bool nextInBlock = index + 1 < starts_.size() && (block + 1 >= firstLines_.size() || firstLines_[block + 1] > index + 1);
    std::size_t end = nextInBlock ? starts_[index + 1] : text.size();
    if (end > start && text[end - 1] == '\n') --end;
    return std::string_view(text).substr(start, end - start);
}

std::string LogLines::Text() const {
    std::string text;
    for (const std::string& block : blocks_) text += block;
    return text;
}
