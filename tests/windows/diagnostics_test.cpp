// horolan.exe has no standard error: its diagnostic lines (toolkit assertions, a catalogue that
// could not be loaded) go to horolan.log in its data folder, made when the first line comes.
#include "app/diagnostics.h"
#include "store/program_directory.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

TEST(Diagnostics, LinesAreAddedToTheLogInTheDataFolder) {
    TempDir dir;
    OverrideProgramDirectory(dir.path());
    WriteDiagnosticLine("horolan: first\n");
    WriteDiagnosticLine("horolan: second\n");
    OverrideProgramDirectory("");
    EXPECT_EQ(ReadWholeFile(dir / "data\\horolan.log"), "horolan: first\nhorolan: second\n");
}
