#pragma once
// The log pane's text held compactly: the whole text in one string (Windows-1251, as the log
// stream writes it) and where each line starts, so that tens of thousands of lines cost little
// more than their characters and any line is found at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class LogLines {
public:
    // Appends text at the end; a line end closes the current line.
    void Append(std::string_view text);
    // The lines shown: every closed line, and the last one while it is still open.
    std::size_t LineCount() const { return starts_.size(); }
    // Line `index`, without its line end.
    std::string_view Line(std::size_t index) const;
    // The whole text as appended.
    const std::string& Text() const { return text_; }

private:
    std::string text_;
    std::vector<std::uint32_t> starts_;
};
