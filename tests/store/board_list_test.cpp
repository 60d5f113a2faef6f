// The board list as the program holds it: edits by hand, collecting the ticked boards for a run,
// saving without ever writing over a node file that could not be read, and the marks of the
// boards in trouble kept by identity across edits.

#include "store/board_list.h"
#include "store/file_error.h"
#include "store/node_file.h"
#include "store/program_directory.h"
#include "support/node_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

namespace {

MergedPlace Place(std::size_t group, std::size_t board) { return std::make_pair(group, board); }

TEST(BoardList, AddRefusesDuplicatesAndMalformedAddressesAndAppendsTheAddedGroup) {
    const struct {
        const char* ip;
        const char* name;
        AddRefusal refusal;
    } cases[] = {
        {"192.168.0.10", "Шкаф А", AddRefusal::Duplicate},
        {"192.168.0", "Новый", AddRefusal::MalformedAddress},
        {"10.0.0.x", "Новый", AddRefusal::MalformedAddress},
        {" 10.0.0.300 и хвост", "Новый", AddRefusal::None},  // only the form of four numbers
        {"192.168.0.10", "Другой", AddRefusal::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        BoardList boards;
        boards.Replace(SampleList());
        EXPECT_EQ(boards.Add(Board(c.ip, c.name)), c.refusal);
        NodeList expected = SampleList();
        if (c.refusal == AddRefusal::None) expected.groups.push_back(Group("Добавленные узлы", {Board(c.ip, c.name)}));
        EXPECT_EQ(boards.nodes(), expected);
    }
}

TEST(BoardList, CollectCopiesTheTickedGroupsWithTheirTickedBoards) {
    BoardList boards;
    NodeList list = SampleList();
    list.groups.push_back(Group("Пустая", {}));
    boards.Replace(list);
    EXPECT_EQ(boards.Collect(boards.AllTicked()), list);

    BoardList::Ticks ticks{{true, false, true}, {{false, true}, {true}, {}}};
    EXPECT_EQ(boards.Collect(ticks),
              (NodeList{{Group("Подстанция 1", {list.groups[0].nodes[1]}), Group("Пустая", {})}}));
}

// With every group and board ticked a run takes the list itself, each board staying in its
// place; any row unticked, or no group at all, and it takes a copy.
TEST(BoardList, ARunOverEveryBoardTakesTheListItself) {
    BoardList boards;
    EXPECT_EQ(boards.WholeListForRun(boards.AllTicked()), nullptr);
    boards.Replace(SampleList());
    EXPECT_EQ(boards.WholeListForRun(boards.AllTicked()), &boards.nodes());
    EXPECT_EQ(boards.WholeListForRun(BoardList::Ticks{{true, true}, {{true, false}, {true}}}), nullptr);
    EXPECT_EQ(boards.WholeListForRun(BoardList::Ticks{{true, false}, {{true, true}, {true}}}), nullptr);
    EXPECT_EQ(boards.WholeListPlaces(), (RunPlaces{Place(0, 0), Place(0, 1), Place(1, 0)}));
}

// A node file that could not be read is never written over: still unreadable, saving fails with
// the read's error; readable again, its boards are taken instead of the empty list.
TEST(BoardList, SaveNeverReplacesANodeFileThatCouldNotBeRead) {
    TempDir dir;
    OverrideProgramDirectory(dir.path());
    std::filesystem::create_directories(dir / "data/data.ini/inside");
    BoardList boards;
    boards.Load();
    ASSERT_TRUE(boards.unreadableNodeFile());
    EXPECT_TRUE(boards.nodes().groups.empty());
    EXPECT_EQ(boards.Add(Board("10.0.0.1", "Новый")), AddRefusal::None);
    EXPECT_THROW(boards.Save(), FileError);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "data/data.ini"));

    std::filesystem::remove_all(dir / "data/data.ini");
    WriteNodeFile(NodeFilePath(), SampleList());
    EXPECT_FALSE(boards.Save());
    EXPECT_EQ(boards.nodes(), SampleList());
    EXPECT_FALSE(boards.unreadableNodeFile());
    EXPECT_TRUE(boards.Save());
    EXPECT_EQ(ReadNodeFile(NodeFilePath()), SampleList());
    OverrideProgramDirectory("");
}

// Marks follow the boards' identities (group, address, name, place among equals), so they
// survive the list being replaced by an edit; a run that reached a board without trouble clears
// its mark.
TEST(BoardList, TroubleMarksAreKeptByIdentityAcrossEdits) {
    BoardList boards;
    NodeList list = SampleList();
    list.groups[1].nodes.push_back(Board("192.168.1.10", "Шкаф В"));  // a twin of the group's first
    boards.Replace(list);
    const RunPlaces places = boards.MergeResults(NodeList{{Group("Подстанция 2", list.groups[1].nodes)}});
    ASSERT_EQ(places, (RunPlaces{Place(1, 0), Place(1, 1)}));
    boards.TakeTroubles(places, {BoardTrouble{TroubleKind::None, ""}, BoardTrouble{TroubleKind::Failed, "нет ответа"}});

    boards.Remove(list.groups[0].nodes[0]);
    std::vector<TroubleKind> kinds;
    boards.ForEachMark([&](std::size_t, std::size_t, TroubleKind kind) { kinds.push_back(kind); });
    EXPECT_EQ(kinds, (std::vector<TroubleKind>{TroubleKind::None, TroubleKind::None, TroubleKind::Failed}));
    const GroupParams& group = boards.nodes().groups[1];
    EXPECT_EQ(boards.TroubleOf(group.name, group.nodes[1]).reason, "нет ответа");
    EXPECT_EQ(boards.TroubleOf(group.name, group.nodes[0]).kind, TroubleKind::None);

    boards.TakeTroubles(RunPlaces{Place(1, 1)}, {BoardTrouble{TroubleKind::None, ""}});
    EXPECT_EQ(boards.TroubleOf(group.name, group.nodes[1]).kind, TroubleKind::None);
}

}  // namespace
