#pragma once
// Hands out the lines of text held in memory, each without its LF or CR LF end. Nothing else
// is removed: a CR that is not right before an LF stays part of the line.

#include <string_view>

class LineReader {
public:
    explicit LineReader(std::string_view content) : content_(content) {}

    // The next line; false at the end of the content. A last line without a line end counts.
    bool Next(std::string_view& line) {
        if (pos_ >= content_.size()) return false;
        std::size_t end = content_.find('\n', pos_);
        std::size_t next;
        if (end == std::string_view::npos) {
            end = content_.size();
            next = end;
        } else {
            next = end + 1;
            if (end > pos_ && content_[end - 1] == '\r') --end;
        }
        line = content_.substr(pos_, end - pos_);
        pos_ = next;
        return true;
    }

    // The next line, or an empty one past the end.
    std::string_view NextOrEmpty() {
        std::string_view line;
        return Next(line) ? line : std::string_view();
    }

private:
    std::string_view content_;
    std::size_t pos_ = 0;
};
