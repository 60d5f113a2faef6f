// Every store test runs with its own config folder, so the real ~/.config is never touched.
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    TempDir config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    return RUN_ALL_TESTS();
}
