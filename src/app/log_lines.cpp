#include "app/log_lines.h"

void LogLines::Append(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        if (text_.empty() || text_.back() == '\n') starts_.push_back(static_cast<std::uint32_t>(text_.size()));
        const std::size_t end = text.find('\n', at);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        text_.append(text.substr(at, next - at));
        at = next;
    }
}

std::string_view LogLines::Line(std::size_t index) const {
    const std::size_t start = starts_[index];
    std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] : text_.size();
    if (end > start && text_[end - 1] == '\n') --end;
    return std::string_view(text_).substr(start, end - start);
}
