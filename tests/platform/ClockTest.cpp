/*
 * Checks that the clock is non-zero and that unsigned differences survive its 32-bit wrap.
 */
#include "Clock.h"

#include <gtest/gtest.h>

namespace {
uint32_t g_nFake = 0;
uint32_t FakeClock() {
    return g_nFake;
}
} // namespace

TEST(Clock, MonotonicNonZeroAndReplaceable) {
    uint32_t a = timeGetTime();
    uint32_t b = timeGetTime();
    EXPECT_NE(a, 0u);
    EXPECT_LE(uint32_t(b - a), 1000u);

    SetClockSource(FakeClock);
    g_nFake = 0xFFFFFFF0u;
    uint32_t before = timeGetTime();
    // 0xFFFFFFF0 + 0x20 wraps to 0x10, yet 0x10 - 0xFFFFFFF0 is still 0x20.
    g_nFake += 0x20u; // wraps
    EXPECT_EQ(uint32_t(timeGetTime() - before), 0x20u);
    SetClockSource(nullptr);
    EXPECT_NE(timeGetTime(), 0x10u);
}
