#pragma once
// Finding a board of the list by part of its name or address, as the find bar of the main
// window does it: case-insensitive for Latin and Cyrillic letters, in list order, wrapping round.

#include "store/node_list.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// A board's place in the list: its group's index and its index within the group.
struct BoardPlace {
    std::size_t group = 0;
    std::size_t board = 0;
};

bool operator==(const BoardPlace& a, const BoardPlace& b);

struct FoundBoard {
    BoardPlace place;
    // The search passed the end of the list (or its start, searching backwards) to find it.
    bool wrapped = false;
};

enum class SearchDirection { Forward, Backward };

// Windows-1251 text with its Latin and Cyrillic capitals (Ё included) made small letters.
std::string FoldCase(std::string_view cp1251);

// True when `foldedQuery` (already folded) is part of the board's name or address.
bool BoardMatches(const NodeParams& board, std::string_view foldedQuery);

// The next board after `from` (before it, backwards) whose name or address holds `query`
// (Windows-1251, any case). Without `from` the search starts at the list's first board (its
// last, backwards), which may itself be the match. Nothing for an empty query or no match.
std::optional<FoundBoard> FindBoard(const NodeList& list, std::string_view query, std::optional<BoardPlace> from,
                                    SearchDirection direction);
