#pragma once
// Without NTP servers a run says in one line that the computer's clock is not synchronised when
// the kernel says so: whether it does depends on the machine the tests run on, so the tests that
// compare whole logs compare them without that line.

#include <string>

inline std::string WithoutClockNote(const std::string& log) {
    static const std::string kNote = "Часы компьютера не синхронизированы (по данным ядра:";
    std::string kept;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        end = end == std::string::npos ? log.size() : end + 1;
        if (log.compare(start, kNote.size(), kNote) != 0) kept.append(log, start, end - start);
        start = end;
    }
    return kept;
}
