/*
 * Checks that a log appended in arbitrary pieces reads back both as separate lines and as the
 * unchanged whole text. Each test feeds its pieces to the log in order while adding them to a
 * plain string, then compares the lines with an expected list and Text() with that string. A small
 * table covers the ways line breaks can fall across pieces, and a larger generated text covers the
 * storage behind them.
 */
#include "app/log_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const LogLines& log) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < log.LineCount(); ++i) lines.emplace_back(log.Line(i));
    return lines;
}

}  // namespace

TEST(LogLines, PiecesMakeLinesAndTheTextStaysAsAppended) {
    // A break closes a line and does not open another, so "x\n" is one line, while a second break
    // in a row adds an empty one. Text after the last break counts as a line at once.
    const struct {
        const char* what;
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
    } cases[] = {
        {"nothing", {}, {}},
        {"one closed line", {"Группа 1\n"}, {"Группа 1"}},
        {"a line in pieces", {"Группа ", "Цех", "\n"}, {"Группа Цех"}},
        {"a piece of several lines", {"a 10.0.0.1\nБлок недоступен\n\n"}, {"a 10.0.0.1", "Блок недоступен", ""}},
        {"an open last line", {"x\n", "y"}, {"x", "y"}},
        {"an open line closed later", {"x", "\n", "y\n"}, {"x", "y"}},
        {"empty pieces", {"", "x\n", ""}, {"x"}},
    };
    for (const auto& c : cases) {
        LogLines log;
        std::string text;
        for (const std::string& piece : c.pieces) {
            log.Append(piece);
            text += piece;
        }
        EXPECT_EQ(Lines(log), c.lines) << c.what;
        EXPECT_EQ(log.Text(), text) << c.what;
    }
}

TEST(LogLines, ManyLinesAndLongOnesKeepTheirTextWhereverTheyAreHeld) {
    // Enough text for several of the blocks the text is held in, an open line growing in small
    // pieces across a block's end, and lines longer than a block.
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
        // The tail grows from 0 to 96 characters and starts again, so line ends fall at varying
        // offsets.
        const std::string line = "Блок " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x');
        if (i % 10 == 0) {
            // One byte per piece, which also splits the two-byte Cyrillic letters between pieces.
            for (char c : line) pieces.emplace_back(1, c);
            pieces.emplace_back("\n");
        } else {
            pieces.push_back(line + "\n");
        }
        lines.push_back(line);
        if (i % 1000 == 999) {
            const std::string longLine(100000 + static_cast<std::size_t>(i), 'y');
            pieces.push_back(longLine.substr(0, 70000));
            pieces.push_back(longLine.substr(70000) + "\n");
            lines.push_back(longLine);
        }
    }
    pieces.emplace_back("open");
    lines.emplace_back("open");
    LogLines log;
    std::string text;
    for (const std::string& piece : pieces) {
        log.Append(piece);
        text += piece;
    }
    EXPECT_EQ(Lines(log), lines);
    EXPECT_EQ(log.Text(), text);
}
