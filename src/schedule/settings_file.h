#pragma once
// The settings file data/config.ini: the line "Time=" with the daily start time, and the line
// "Parallel=" with the number of boards a run talks to at once.

#include <string>

std::string SettingsFilePath();

// The value after the last "Time=" found anywhere in a line of the file at `path`, or
// `current` when the file is missing, unreadable or has no such line.
std::string ReadStartTime(const std::string& path, std::string current);

// The number after the last "Parallel=" found anywhere in a line of the file at `path`: the
// boards a run talks to at once. `fallback` when the file is missing or has no such line, or
// the value is not a whole number of at least 1.
int ReadParallel(const std::string& path, int fallback);

// Replaces every line containing `key` with key+value (appends it when none does), keeping the
// other lines, through data/temp.ini and a replacing rename. Throws FileError.
void WriteSetting(std::string key, std::string value);
// The same on an explicit data directory (tests).
void WriteSettingIn(const std::string& dataDirectory, const std::string& key, const std::string& value);

// Removes the settings file; a missing file is no error. Throws FileError("remove", path).
void RemoveSettingsFile();
