// The Win32 window tests drive a real window under Wine (or on Windows) with SendInput: they
// share one mouse and one keyboard, so CTest runs them alone, as one test.

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
