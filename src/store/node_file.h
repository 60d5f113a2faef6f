#pragma once
// The node file data/data.ini: lines of Windows-1251 text with CR LF ends, read by position.
//   [GroupNode] / group name / per board: ip, name, login, password, boardTime, checkTime,
//   difference, empty separator line.

#include "store/node_list.h"

#include <istream>
#include <string>
#include <vector>

std::string NodeFilePath();

class FileError;

// Appends the groups of the node file beside the program (NodeFilePath()) to `list`. Throws
// FileError as ReadNodeFile(path).
void LoadNodeFile(NodeList& list);

// Reads node file content. Plain and protected password lines are both accepted.
NodeList ReadNodeFile(std::istream& in);
// Reads the file at `path`; a missing file gives an empty list. Throws FileError("read", path,
// reason) when the file exists but cannot be read (no permission, locked by another program,
// a folder in its place): its boards are not an empty list.
NodeList ReadNodeFile(const std::string& path);
// The log line (Windows-1251) that names a node file that could not be read, and why.
std::string UnreadableNodeFileLine(const FileError& error);

// A group as the writer reads it: its name and its boards, wherever the records are held.
struct GroupRecords {
    const std::string* name;
    std::vector<const NodeParams*> nodes;
};

// The exact bytes of a node file for `list`, passwords protected.
std::string FormatNodeFile(const NodeList& list);
std::string FormatNodeFile(const std::vector<GroupRecords>& groups);
// Creates the data directory if needed and replaces the file crash-safely. Throws FileError;
// a file that exists but cannot be read is never replaced (FileError "read").
void WriteNodeFile(const std::string& path, const NodeList& list);
void WriteNodeFile(const std::string& path, const std::vector<GroupRecords>& groups);
