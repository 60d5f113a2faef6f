// The boards' marks: what a board's passes leave it with, and each board's latest result read
// back from a real history file, whichever run recorded it.

#include "app/board_trouble.h"
#include "history/history_store.h"
#include "support/history_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The difference is the computer's clock minus the board's, so a positive value puts the board
// behind and a negative one ahead: -5 gives a board time of 1,800,000,005 against the fixed
// computer time of 1,800,000,000.
BoardResult Result(BoardOutcome outcome, std::int64_t difference = 0) {
    BoardResult result;
    result.outcome = outcome;
    result.computerTime = 1'800'000'000;
    result.boardTime = result.computerTime - difference;
    return result;
}

// An empty optional and TroubleKind::None are different answers: the first gives no verdict and
// leaves the earlier mark standing, the second says the board is well and clears it.
std::string Described(const std::optional<BoardTrouble>& trouble) {
    if (!trouble) return "keeps its mark";
    switch (trouble->kind) {
    case TroubleKind::None: return "well";
    case TroubleKind::Failed: return "failed: " + trouble->reason;
    case TroubleKind::Off: return "off: " + trouble->reason;
    }
    // Reached only when the kind holds none of the three values above.
    return "?";
}

TEST(BoardTrouble, EachPassLeavesItsMarkAndAStopLeavesTheEarlierOne) {
    const std::optional<BoardResult> none;
    struct Case {
        std::optional<BoardResult> sync, check;
        const char* expected;
    };
    // Each row gives the sync result, the check result and the expected mark. A written RTC is not
    // enough when the check then finds the board five seconds ahead, and a stop in either pass
    // withholds the verdict, even after a successful sync.
    const Case cases[] = {
        {Result(BoardOutcome::RtcWritten), Result(BoardOutcome::Checked), "well"},
        {Result(BoardOutcome::RtcWritten), Result(BoardOutcome::Checked, -5), "off: Разница -00:00:05"},
        {Result(BoardOutcome::Unreachable), none, "failed: Блок недоступен"},
        {none, Result(BoardOutcome::ReadingFailed), "failed: Не удалось получить время"},
        {Result(BoardOutcome::Stopped), none, "keeps its mark"},
        {Result(BoardOutcome::RtcWritten), Result(BoardOutcome::Stopped), "keeps its mark"},
        {none, Result(BoardOutcome::Stopped), "keeps its mark"},
        {none, none, "keeps its mark"},
    };
    for (const Case& c : cases) EXPECT_EQ(Described(TroubleOfPasses(c.sync, c.check)), c.expected);
}

// The daily task's night, then the window's stopped run: each board's mark comes from the newest
// run that reached it, and a board listed twice keeps a mark per place.
TEST(BoardTrouble, MarksComeFromEachBoardsLatestResultInTheHistory) {
    // Declared before the store, so it is destroyed after it.
    TempDir dir;
    std::filesystem::create_directories(dir / "data");
    HistoryStore history(HistoryIn(dir), HistoryStore::Mode::ReadWrite);
    RunRecord night;
    night.kind = RunKind::Unattended;
    // Each entry holds group, name, ip, sync result and check result. The two "twice" entries
    // agree in the first three, so only their place tells them apart.
    night.boards = {{"G", "missed", "10.0.0.1", Result(BoardOutcome::Unreachable), std::nullopt},
                    {"G", "set", "10.0.0.2", Result(BoardOutcome::RtcWritten), std::nullopt},
                    {"G", "mended", "10.0.0.3", Result(BoardOutcome::TimeNotSent), std::nullopt},
                    {"G", "twice", "10.0.0.4", Result(BoardOutcome::RtcWritten), std::nullopt},
                    {"G", "twice", "10.0.0.4", Result(BoardOutcome::RtcNotWritten), std::nullopt}};
    history.Record(night);
    RunRecord stopped;
    stopped.kind = RunKind::Check;
    // The stopped check says nothing of "missed", whose failure from the night must survive, while
    // the completed check of "mended" must clear its earlier failure.
    stopped.boards = {{"G", "missed", "10.0.0.1", std::nullopt, Result(BoardOutcome::Stopped)},
                      {"G", "mended", "10.0.0.3", std::nullopt, Result(BoardOutcome::Checked)}};
    history.Record(stopped);

    std::vector<std::string> marks;
    for (const MarkedBoard& mark : LatestTroubles(history.LatestResults()))
        marks.push_back(mark.group + "/" + mark.name + "/" + mark.ip + "#" + std::to_string(mark.among) + " " +
                        Described(mark.trouble));
    // Boards that are well are absent: "set", "mended" and the first "twice". The number after #
    // counts from zero among equal entries, so the second "twice" is #1.
    EXPECT_EQ(marks, (std::vector<std::string>{"G/missed/10.0.0.1#0 failed: Блок недоступен",
                                               "G/twice/10.0.0.4#1 failed: Время отправлено, RTC не записан"}));
}

}  // namespace
