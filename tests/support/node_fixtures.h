#pragma once
// Small board lists for tests: a board with login "admin" and password "secret", a group.

#include "store/cp1251.h"
#include "store/node_list.h"

#include <utility>
#include <vector>

inline NodeParams Board(const char* ip, const char* nameUtf8) {
    NodeParams node;
    node.ip = ip;
    node.name = Cp1251(nameUtf8);
    node.login = "admin";
    node.password = "secret";
    return node;
}

inline GroupParams Group(const char* nameUtf8, std::vector<NodeParams> nodes) {
    return GroupParams{Cp1251(nameUtf8), std::move(nodes)};
}
