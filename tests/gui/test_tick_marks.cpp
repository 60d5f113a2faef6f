// The tree's tick marks under the toolkit's built-in theme. Its own executable: whether a library
// was ever loaded is a property of the whole process.

#include "app/tick_marks.h"
#include "frame_testing.h"
#include "nodetree/tree_group_list.h"
#include "store/cp1251.h"

#include <gtest/gtest.h>
#include <wx/app.h>

#include <filesystem>
#include <fstream>

namespace {

// Linux only: the kernel lists each file mapped into the process in /proc/self/maps with its path,
// so a part of the name finds a library whatever its version suffix. When the list cannot be
// opened, the loop does not run and the answer is false.
bool LibraryMapped(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos) return true;
    }
    return false;
}

class TickMarksTest : public MainFrameFixture {};

}  // namespace

TEST_F(TickMarksTest, TickedAndPartlyTickedRowsAreDrawnWithoutTheSvgRenderer) {
    std::filesystem::create_directories(dir / "data");
    WriteWholeFile(dir / "data/data.ini",
                   Cp1251("[GroupNode]\r\nЦех\r\n10.0.0.1\r\nШкаф 1\r\nadmin\r\n\r\n\r\n\r\n\r\n\r\n"
                          "10.0.0.2\r\nШкаф 2\r\nadmin\r\n\r\n\r\n\r\n\r\n\r\n"));
    UseBitmapTickMarks();
    OpenFrame();
    treeGroupList& tree = *frame->tree;
    const wxTreeListItem group = tree.GetFirstChild(tree.GetRootItem());
    tree.Expand(group);
    // One of the group's two boards is unticked and the other left as it was, so working out the
    // parent again gives the partly ticked state.
    tree.CheckItem(tree.GetFirstChild(group), wxCHK_UNCHECKED);
    tree.UpdateItemParentStateRecursively(tree.GetFirstChild(group));
    ASSERT_EQ(tree.GetCheckedState(group), wxCHK_UNDETERMINED);
    // Refresh only marks the window for repainting; Update paints it at once, so the ticks are
    // drawn before the libraries are looked up.
    frame->Refresh();
    frame->Update();
    wxYield();
    EXPECT_FALSE(LibraryMapped("librsvg"));
}
