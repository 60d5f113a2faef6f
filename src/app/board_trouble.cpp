/*
 * Reduces the two passes of a run to one verdict per board. RunTroubles pairs the passes of a
 * finished run by index, LatestTroubles takes pairs already stored with the history, and both
 * leave the decision to TroubleOfPasses. Its tests stand in order of precedence: a stop, a failed
 * synchronisation, a failed check, then a time difference.
 */
#include "app/board_trouble.h"

#include "history/history_text.h"

#include <algorithm>

namespace {

// The static empty result outlives the call, so a reference can be returned even for an index past
// the end of a pass.
const std::optional<BoardResult>& At(const BoardOutcomes& outcomes, std::size_t index) {
    static const std::optional<BoardResult> kNotReached;
    return index < outcomes.size() ? outcomes[index] : kNotReached;
}

}  // namespace

std::optional<BoardTrouble> TroubleOfPasses(const std::optional<BoardResult>& synced, const std::optional<BoardResult>& checked) {
    // A board a stop left untouched keeps the mark of its earlier result.
    if ((synced && synced->outcome == BoardOutcome::Stopped) || (checked && checked->outcome == BoardOutcome::Stopped))
        return std::nullopt;
    if (synced && synced->outcome != BoardOutcome::RtcWritten) return BoardTrouble{TroubleKind::Failed, OutcomeText(*synced)};
    if (checked && checked->outcome != BoardOutcome::Checked && checked->outcome != BoardOutcome::Measured)
        return BoardTrouble{TroubleKind::Failed, OutcomeText(*checked)};
    // A check that gets here has succeeded, so its two times can be compared; there is no
    // tolerance, and a good synchronisation does not outweigh a difference.
    if (checked && checked->boardTime != checked->computerTime)
        return BoardTrouble{TroubleKind::Off, "Разница " + DifferenceText(checked)};
    if (synced || checked) return BoardTrouble{};
    return std::nullopt;
}

std::vector<std::optional<BoardTrouble>> RunTroubles(RunOutcomes outcomes) {
    const BoardOutcomes& sync = outcomes.sync;
    const BoardOutcomes& check = outcomes.check;
    // The longer pass sets the length: with 5 synchronised and 3 checked boards, indices 3 and 4
    // are judged by synchronisation alone.
    std::vector<std::optional<BoardTrouble>> troubles(std::max(sync.size(), check.size()));
    for (std::size_t i = 0; i < troubles.size(); ++i) troubles[i] = TroubleOfPasses(At(sync, i), At(check, i));
    return troubles;
}

std::vector<MarkedBoard> LatestTroubles(const std::vector<LatestBoardResult>& latest) {
    std::vector<MarkedBoard> marks;
    for (const LatestBoardResult& board : latest) {
        // The index also counts places without trouble, so a mark keeps its place's position in
        // board.places.
        for (std::size_t among = 0; among < board.places.size(); ++among) {
            const BoardRunRecord& place = board.places[among];
            const std::optional<BoardTrouble> trouble = TroubleOfPasses(place.sync, place.check);
            if (trouble && trouble->kind != TroubleKind::None)
                marks.push_back({board.board.group, board.board.ip, board.board.name, among, *trouble});
        }
    }
    return marks;
}
