/*
 * Finds the next board whose name or address contains a text, ignoring case. FindBoard folds the
 * query once, lays the boards out as one flat row of places and walks it from the neighbour of the
 * starting board, folding each name and address as it is compared.
 */
#include "store/board_search.h"

#include <vector>

namespace {

unsigned char FoldByte(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + ('a' - 'A'));
    if (c >= 0xC0 && c <= 0xDF) return static_cast<unsigned char>(c + 0x20);  // А..Я -> а..я
    // Ё lies outside the А..Я block and its small letter is 0x10 further on, not 0x20, so it needs
    // a case of its own.
    if (c == 0xA8) return 0xB8;                                               // Ё -> ё
    return c;
}

bool Holds(const std::string& text, std::string_view foldedQuery) {
    return FoldCase(text).find(foldedQuery) != std::string::npos;
}

// Every board's place in list order.
std::vector<BoardPlace> Places(const NodeList& list) {
    std::vector<BoardPlace> places;
    for (std::size_t g = 0; g < list.groups.size(); ++g)
        for (std::size_t b = 0; b < list.groups[g].nodes.size(); ++b) places.push_back({g, b});
    return places;
}

}  // namespace

bool operator==(const BoardPlace& a, const BoardPlace& b) {
    return a.group == b.group && a.board == b.board;
}

std::string FoldCase(std::string_view cp1251) {
    std::string folded(cp1251);
    for (char& c : folded) c = static_cast<char>(FoldByte(static_cast<unsigned char>(c)));
    return folded;
}

bool BoardMatches(const NodeParams& board, std::string_view foldedQuery) {
    return Holds(board.name, foldedQuery) || Holds(board.ip, foldedQuery);
}

std::optional<FoundBoard> FindBoard(const NodeList& list, std::string_view query, std::optional<BoardPlace> from,
                                    SearchDirection direction) {
    if (query.empty()) return std::nullopt;
    const std::string folded = FoldCase(query);
    const std::vector<BoardPlace> places = Places(list);
    const bool forward = direction == SearchDirection::Forward;
    // Signed, so that the walk may step one past either end before it wraps.
    const long long total = static_cast<long long>(places.size());
    long long start = forward ? 0 : total - 1;
    bool fromFound = false;
    if (from) {
        for (long long at = 0; at < total && !fromFound; ++at) {
            if (places[at] == *from) {
                // Becomes total or -1 when `from` is the last or first board; the walk below
                // brings it back into range. A `from` that is not in the list leaves the start as
                // if none were given.
                start = forward ? at + 1 : at - 1;
                fromFound = true;
            }
        }
    }
    // Visits each board once, `from` itself last: with 3 boards, forward from index 1, the order
    // is 2, 0, 1, and a match at 0 or 1 counts as wrapped.
    for (long long step = 0; step < total; ++step) {
        long long index = forward ? start + step : start - step;
        const bool wrapped = index >= total || index < 0;
        if (index >= total) index -= total;
        if (index < 0) index += total;
        const BoardPlace& place = places[static_cast<std::size_t>(index)];
        if (BoardMatches(list.groups[place.group].nodes[place.board], folded)) return FoundBoard{place, wrapped && fromFound};
    }
    return std::nullopt;
}
