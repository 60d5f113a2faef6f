#pragma once
// The node file data/data.ini: lines of Windows-1251 text with CR LF ends, read by position.
//   [GroupNode] / group name / per board: ip, name, login, password, boardTime, checkTime,
//   difference, empty separator line.

#include "store/node_list.h"

#include <istream>
#include <string>
#include <vector>

std::string NodeFilePath();

// Appends the groups of the node file beside the program (NodeFilePath()) to `list`.
void LoadNodeFile(NodeList& list);

// Reads node file content. Plain and protected password lines are both accepted.
NodeList ReadNodeFile(std::istream& in);
// Reads the file at `path`; a missing or unreadable file, or anything other than a regular
// file, gives an empty list.
NodeList ReadNodeFile(const std::string& path);

// A group as the writer reads it: its name and its boards, wherever the records are held.
struct GroupRecords {
    const std::string* name;
    std::vector<const NodeParams*> nodes;
};

// The exact bytes of a node file for `list`, passwords protected.
std::string FormatNodeFile(const NodeList& list);
std::string FormatNodeFile(const std::vector<GroupRecords>& groups);
// Creates the data directory if needed and replaces the file crash-safely. Throws FileError.
void WriteNodeFile(const std::string& path, const NodeList& list);
void WriteNodeFile(const std::string& path, const std::vector<GroupRecords>& groups);
