#pragma once
// A file's lines without their CR LF ends. Text after the last CR LF is a line that was never
// ended: it is kept as a line and fails the test, since every line the program writes ends so.

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline std::vector<std::string> CrLfLines(const std::string& content) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        const std::size_t end = content.find("\r\n", pos);
        if (end == std::string::npos) {
            ADD_FAILURE() << "a last line without CR LF: " << content.substr(pos);
            lines.push_back(content.substr(pos));
            break;
        }
        lines.push_back(content.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}
