#pragma once
// Crash-safe replacement of a file: the new content goes to a temporary file in the same
// directory, is flushed to disk, and is then renamed over the old file. At any moment the
// path holds either the old or the new content, never a mix or a truncated file.

#include <string>

// Writes `content` to `path` that way. Throws FileError naming the failed step and path.
void WriteFileAtomically(const std::string& path, const std::string& content);

// Renames `from` over `to`, replacing `to` if it exists. Throws FileError("rename", ...).
void ReplaceFile(const std::string& from, const std::string& to);

// Flushes a written file to disk. Throws FileError("fsync", path).
void SyncFileToDisk(const std::string& path);
