#pragma once
// Small board lists for tests: a board with login "admin" and password "secret", a group, and a
// site of two groups with one board checked.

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

// Two groups of three boards; "Шкаф А" has the results of a check.
inline NodeList SampleList() {
    NodeParams checked = Board("192.168.0.10", "Шкаф А");
    checked.boardTime = "05/03/24 14:07:09";
    checked.checkTime = "05/03/24 14:07:04";
    checked.difference = Cp1251("-1 дней 00:00:05");
    return NodeList{{Group("Подстанция 1", {checked, Board("192.168.0.11", "Шкаф Б")}),
                     Group("Подстанция 2", {Board("192.168.1.10", "Шкаф В")})}};
}
