#pragma once
// The log pane's text held compactly: the text (Windows-1251, as the log stream writes it) in
// blocks of whole lines and where each line starts, so that tens of thousands of lines cost
// little more than their characters, any line is found at once, and the text grows without
// copying what it already holds.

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
    std::string Text() const;

private:
    // Makes room for `count` more bytes of the open line, in a new block when the last one is
    // full; the open line moves along so that a line never spans two blocks.
    void MakeRoom(std::size_t count);
    std::size_t BlockOf(std::size_t line) const;

    std::vector<std::string> blocks_;
    std::vector<std::size_t> firstLines_;  // the index of each block's first line
    std::vector<std::uint32_t> starts_;    // each line's start within its block
};
