#include <gtest/gtest.h>

namespace zubo::test {
void startLauncher();
}

int main(int argc, char** argv) {
    // Before GoogleTest or anything else can start a thread.
    zubo::test::startLauncher();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
