#pragma once
// How the history tells its failures: one exception, whose text is the reason for the log line.

#include <stdexcept>
#include <string>

// A failure of the history file. `damaged` tells a file that is not a sound database (it is to
// be set aside) from one that cannot be used now (locked, read-only, disk full, or written by a
// newer version of the program, which is left as it is).
class HistoryError : public std::runtime_error {
public:
    HistoryError(const std::string& what, bool damaged) : std::runtime_error(what), damaged_(damaged) {}
    bool damaged() const { return damaged_; }

private:
    bool damaged_;
};

// The failure an SQLite result code (primary or extended) stands for.
HistoryError SqliteError(int code);
// A file that is not the history this program writes: to be set aside.
HistoryError DamagedHistoryError();
