/*
 * Checks how boards are compared, found and removed in a NodeList, all in memory. Equality of
 * records covers the text fields, whereas Contains and Remove identify a board by name and ip
 * together, compared byte for byte. Remove also clears out groups without boards, whether it
 * emptied them itself or found them so.
 */
#include "store/cp1251.h"
#include "store/node_list.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

NodeParams Board(const std::string& ip, const std::string& name, const std::string& login = "admin") {
    NodeParams node;
    node.ip = ip;
    node.name = name;
    node.login = login;
    return node;
}

GroupParams Group(const std::string& name, std::vector<NodeParams> nodes) {
    GroupParams group;
    group.name = name;
    group.nodes = std::move(nodes);
    return group;
}

}  // namespace

TEST(NodeParams, MovedFromRecordIsEmpty) {
    NodeParams full{"1", "2", "3", "4", "5", "6", "7"};
    // The standard leaves a moved-from string valid but with unspecified content, so the emptiness
    // checked next is a promise of NodeParams itself. Seven different values would also reveal
    // fields mixed up in the move.
    NodeParams target(std::move(full));
    EXPECT_EQ(full, NodeParams());
    EXPECT_EQ(target, (NodeParams{"1", "2", "3", "4", "5", "6", "7"}));
}

TEST(NodeList, EqualityLooksAtEveryField) {
    const NodeParams base{"ip", "name", "login", "pw", "bt", "ct", "diff"};
    // Each pass changes a single field through a pointer to member, so a field left out of the
    // comparison fails on its own.
    for (std::string NodeParams::*field :
         {&NodeParams::ip, &NodeParams::name, &NodeParams::login, &NodeParams::password,
          &NodeParams::boardTime, &NodeParams::checkTime, &NodeParams::difference}) {
        NodeParams other = base;
        other.*field += "x";
        EXPECT_FALSE(other == base);
    }
    NodeList a{{Group("g", {base})}};
    NodeList b = a;
    EXPECT_EQ(a, b);
    b.groups[0].name = "h";
    EXPECT_FALSE(a == b);
}

TEST(NodeList, ContainsMatchesNameAndIpExactly) {
    const std::string name = Cp1251("Шкаф А");
    NodeList list{{Group("g1", {Board("10.0.0.1", "other")}), Group("g2", {Board("10.0.0.2", name)})}};
    EXPECT_TRUE(list.Contains(Board("10.0.0.2", name, "another login")));
    EXPECT_FALSE(list.Contains(Board("10.0.0.1", name)));       // same name, other ip
    EXPECT_FALSE(list.Contains(Board("10.0.0.2", "other")));    // same ip, other name
    EXPECT_FALSE(list.Contains(Board("10.0.0.2", name + " ")));
    EXPECT_FALSE(list.Contains(Board("10.0.0.2", Cp1251("шкаф А"))));
    EXPECT_FALSE(NodeList().Contains(Board("", "")));
}

TEST(NodeList, RemoveTakesEveryCopyAndEveryEmptyGroup) {
    const NodeParams target = Board("10.0.0.1", "A");
    NodeList list{{
        Group("empty before", {}),
        Group("only target", {target}),
        Group("mixed", {Board("10.0.0.2", "B"), target, Board("10.0.0.1", "A2"), Board("10.0.0.9", "A")}),
        Group("untouched", {Board("10.0.0.3", "C")}),
        Group("empty last", {}),
    }};
    list.Remove(target);
    const NodeList expected{{
        Group("mixed", {Board("10.0.0.2", "B"), Board("10.0.0.1", "A2"), Board("10.0.0.9", "A")}),
        Group("untouched", {Board("10.0.0.3", "C")}),
    }};
    EXPECT_EQ(list, expected);
}

TEST(NodeList, RemoveOfAbsentBoardStillDropsEmptyGroups) {
    NodeList list{{Group("a", {}), Group("b", {Board("1", "x")}), Group("c", {})}};
    list.Remove(Board("2", "y"));
    EXPECT_EQ(list, (NodeList{{Group("b", {Board("1", "x")})}}));
    list.Remove(Board("1", "x"));
    EXPECT_TRUE(list.groups.empty());
}
