#pragma once
// The board list: groups of boards, as held in memory, in the node file and in the tree.
// All texts are Windows-1251 bytes; all comparisons are exact byte equality.

#include <string>
#include <vector>

struct NodeParams {
    std::string ip;
    std::string name;
    std::string login;
    std::string password;    // plain text in memory; protected in the node file
    std::string boardTime;   // results of the last successful check
    std::string checkTime;
    std::string difference;
    // The node file held a protected password line this account cannot open: `password` is
    // that line, written back unchanged and never sent.
    bool passwordSealed = false;
};

struct GroupParams {
    std::string name;
    std::vector<NodeParams> nodes;
};

struct NodeList {
    std::vector<GroupParams> groups;

    // True when any group holds a board with the same name and ip.
    bool Contains(NodeParams node) const;
    // Removes every board with the same name and ip, then every group left without boards.
    void Remove(NodeParams node);
};

// The number of boards of every group together.
int BoardCount(const NodeList& list);

bool operator==(const NodeParams& a, const NodeParams& b);
bool operator==(const GroupParams& a, const GroupParams& b);
bool operator==(const NodeList& a, const NodeList& b);
