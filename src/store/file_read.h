#pragma once
// Reading a file that may be missing, telling "nothing there" from "there but unreadable".

#include <string>

// Reads the whole file at `path` into `content`. Returns false when nothing stands at `path`.
// Throws FileError("read", path, reason) when something stands there that cannot be read as a
// file: no permission, a file another program holds locked, a folder.
bool ReadExistingFile(const std::string& path, std::string& content);

// Throws that FileError when something stands at `path` that cannot be read; returns for a
// readable file and for nothing at all.
void CheckReadableIfPresent(const std::string& path);
