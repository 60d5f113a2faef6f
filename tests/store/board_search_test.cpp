/*
 * Checks the search for a board by part of its name or address, forward or backward from an
 * optional starting place, and the case folding behind it. One fixed list serves the whole table,
 * so the expected places are group and board indexes into it, counted from 0. Names and queries
 * are written in UTF-8 and converted to Windows-1251 before they reach the search.
 */
#include "store/board_search.h"
#include "store/cp1251.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

NodeParams Board(const std::string& ip, const char* utf8Name) {
    NodeParams node;
    node.ip = ip;
    node.name = Cp1251(utf8Name);
    return node;
}

// Two groups in list order: 0/0 .. 0/2, then 1/0 .. 1/1, and an empty group between them.
NodeList Site() {
    // The empty group takes index 1, so the boards of the last group are found at 2/0 and 2/1.
    NodeList list;
    list.groups = {
        {Cp1251("Цех 1"), {Board("192.168.100.200", "Шкаф Ёлка"), Board("10.0.0.11:8080", "Pump Station"),
                          Board("10.0.0.12", "шкаф насосной")}},
        {Cp1251("Пустая"), {}},
        {Cp1251("Цех 2"), {Board("10.1.0.5", "Котельная"), Board("10.1.0.6", "ШКАФ котельной")}},
    };
    return list;
}

// from is the place the search moves away from, so that board is tried last, after coming round.
// When found is empty, wrapped is not compared.
struct FindCase {
    const char* what;
    const char* query;  // UTF-8
    std::optional<BoardPlace> from;
    SearchDirection direction;
    std::optional<BoardPlace> found;
    bool wrapped;
};

}  // namespace

TEST(BoardSearch, FindsByPartOfNameOrAddressInListOrderWrappingRound) {
    const NodeList site = Site();
    const std::optional<BoardPlace> none;
    // "шкаф" matches 0/0, 0/2 and 2/1. Forward from 2/1 therefore gives 0/0 and backward from 0/0
    // gives 2/1, both wrapped. Without a start a backward search begins at the end, which is not a
    // wrap: "10.0" matches 0/1 and 0/2 and gives 0/2.
    const FindCase cases[] = {
        {"part of a name, Latin, other case", "STATION", none, SearchDirection::Forward, BoardPlace{0, 1}, false},
        {"part of an address with a port", ".0.11:80", none, SearchDirection::Forward, BoardPlace{0, 1}, false},
        {"the last part of an address", "100.200", none, SearchDirection::Forward, BoardPlace{0, 0}, false},
        {"Cyrillic in other case: first in list order", "ШКАФ", none, SearchDirection::Forward, BoardPlace{0, 0}, false},
        {"Cyrillic small letters find capitals", "котельной", none, SearchDirection::Forward, BoardPlace{2, 1}, false},
        {"Ё and ё are one letter in two cases", "ёЛКА", none, SearchDirection::Forward, BoardPlace{0, 0}, false},
        {"next match after the current one", "шкаф", BoardPlace{0, 0}, SearchDirection::Forward, BoardPlace{0, 2}, false},
        {"next match past the empty group", "шкаф", BoardPlace{0, 2}, SearchDirection::Forward, BoardPlace{2, 1}, false},
        {"after the last match wraps to the first", "шкаф", BoardPlace{2, 1}, SearchDirection::Forward, BoardPlace{0, 0}, true},
        {"previous match", "шкаф", BoardPlace{2, 1}, SearchDirection::Backward, BoardPlace{0, 2}, false},
        {"before the first match wraps to the last", "шкаф", BoardPlace{0, 0}, SearchDirection::Backward, BoardPlace{2, 1}, true},
        {"backwards without a start: the last match", "10.0", none, SearchDirection::Backward, BoardPlace{0, 2}, false},
        {"the only match found again from itself wraps", "Ёлка", BoardPlace{0, 0}, SearchDirection::Forward, BoardPlace{0, 0}, true},
        {"a group's name is not a board's", "Цех", none, SearchDirection::Forward, none, false},
        {"no match", "нет такого", none, SearchDirection::Forward, none, false},
        {"an empty query finds nothing", "", none, SearchDirection::Forward, none, false},
    };
    for (const FindCase& c : cases) {
        const std::optional<FoundBoard> found = FindBoard(site, Cp1251(c.query), c.from, c.direction);
        // Once both sides are known to agree on whether there is a match, the single check below
        // is enough before either optional is read.
        ASSERT_EQ(found.has_value(), c.found.has_value()) << c.what;
        if (!found) continue;
        EXPECT_EQ(found->place.group, c.found->group) << c.what;
        EXPECT_EQ(found->place.board, c.found->board) << c.what;
        EXPECT_EQ(found->wrapped, c.wrapped) << c.what;
    }
}

TEST(BoardSearch, FoldsLatinAndCyrillicCapitalsOnly) {
    // Digits, punctuation and the number sign must pass through unchanged.
    EXPECT_EQ(Cp1251ToUtf8(FoldCase(Cp1251("АБВ Ё ЯЮЭ Abc-09 №"))), "абв ё яюэ abc-09 №");
    EXPECT_EQ(FindBoard(NodeList{}, "x", std::nullopt, SearchDirection::Forward).has_value(), false);
}
