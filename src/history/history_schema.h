#pragma once
// The history file's tables and their version: opening a file for reading or writing, starting
// a new one, and refusing one that this program did not write or that a newer version wrote.

#include "history/sqlite_db.h"

#include <string>

// Opens an existing history. Throws HistoryError, also when the file does not exist.
SqliteDb OpenHistoryForReading(const std::string& path);
// Opens an existing history of this program's version for reading without changing anything,
// not even an earlier version's file, and waits only briefly for a copy that is recording.
// Throws HistoryError.
SqliteDb OpenHistoryAsIs(const std::string& path);
// Opens the history, starting it (for its owner alone) when there is none. Throws HistoryError.
SqliteDb OpenHistoryForWriting(const std::string& path);
