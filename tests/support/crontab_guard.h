/*
 * Drives the crontab command through pipes: the constructor reads the table, and the destructor
 * either feeds that text back or, if the first read failed, removes whatever table exists by then.
 */
#pragma once
// Saves the user's crontab and puts it back when the test ends.

#include <cstdio>
#include <cstdlib>
#include <string>

inline bool ReadCrontab(std::string& text) {
    text.clear();
    FILE* pipe = popen("crontab -l 2>/dev/null", "r");
    if (!pipe) return false;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    // A non-zero exit, as when the user has no table, counts as having none.
    return pclose(pipe) == 0;
}

inline void InstallCrontab(const std::string& text) {
    FILE* pipe = popen("crontab -", "w");
    if (!pipe) return;
    fwrite(text.data(), 1, text.size(), pipe);
    pclose(pipe);
}

class CrontabGuard {
public:
    CrontabGuard() { hadCrontab_ = ReadCrontab(saved_); }
    ~CrontabGuard() {
        if (hadCrontab_) InstallCrontab(saved_);
        else std::system("crontab -r 2>/dev/null");
    }
    CrontabGuard(const CrontabGuard&) = delete;
    CrontabGuard& operator=(const CrontabGuard&) = delete;

private:
    bool hadCrontab_ = false;
    std::string saved_;
};
