// Every store test runs with its own config folder, so the real ~/.config is never touched.
#include "support/temp_dir.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    TempDir config;
    SetEnvironment("XDG_CONFIG_HOME", config.path());
    return RUN_ALL_TESTS();
}
