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
