#pragma once
// Crash-safe replacement of a file: the new content goes to a temporary file in the same
// directory, is flushed to disk, and is then renamed over the old file. At any moment the
// path holds either the old or the new content, never a mix or a truncated file.

#include <string>

// The temporary file of `path` is named `path` + this + a unique ending.
inline constexpr char kTemporarySuffix[] = ".tmp-";

// Who may read the file written: its owner alone (board lists, settings), or everyone, as the
// folder lets them (a file another program's user reads). Only POSIX modes tell them apart;
// on Windows the file takes its folder's permissions either way.
enum class FileReaders { Owner, Everyone };

// Writes `content` to `path` that way. Throws FileError naming the failed step and path. The
// temporary files that earlier saves of `path` left behind (killed mid-way) are removed.
void WriteFileAtomically(const std::string& path, const std::string& content,
                         FileReaders readers = FileReaders::Owner);

// Removes the temporary files of `path` that no save in progress can still own.
void RemoveLeftoverTemporaryFiles(const std::string& path);

// Renames `from` over `to`, replacing `to` if it exists. Throws FileError("rename", ...).
void ReplaceFile(const std::string& from, const std::string& to);

// Flushes a written file to disk. Throws FileError("fsync", path).
void SyncFileToDisk(const std::string& path);
