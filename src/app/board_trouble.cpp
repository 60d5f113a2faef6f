#include "app/board_trouble.h"

#include "history/history_text.h"

#include <algorithm>

namespace {

const std::optional<BoardResult>& At(const BoardOutcomes& outcomes, std::size_t index) {
    static const std::optional<BoardResult> kNotReached;
    return index < outcomes.size() ? outcomes[index] : kNotReached;
}

}  // namespace

std::vector<std::optional<BoardTrouble>> RunTroubles(RunOutcomes outcomes) {
    const BoardOutcomes& sync = outcomes.sync;
    const BoardOutcomes& check = outcomes.check;
    std::vector<std::optional<BoardTrouble>> troubles(std::max(sync.size(), check.size()));
    for (std::size_t i = 0; i < troubles.size(); ++i) {
        const std::optional<BoardResult>& synced = At(sync, i);
        const std::optional<BoardResult>& checked = At(check, i);
        if (synced && synced->outcome != BoardOutcome::RtcWritten)
            troubles[i] = BoardTrouble{TroubleKind::Failed, OutcomeText(*synced)};
        else if (checked && checked->outcome != BoardOutcome::Checked && checked->outcome != BoardOutcome::Measured)
            troubles[i] = BoardTrouble{TroubleKind::Failed, OutcomeText(*checked)};
        else if (checked && checked->boardTime != checked->computerTime)
            troubles[i] = BoardTrouble{TroubleKind::Off, "Разница " + DifferenceText(checked)};
        else if (synced || checked)
            troubles[i] = BoardTrouble{};
    }
    return troubles;
}
