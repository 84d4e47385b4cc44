#include "DirectInput.h"

#include <gtest/gtest.h>

namespace {

class DirectInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetInputCells(CWInputCells{});
        InputReset();
        InitDirectInput();
        PollDirectInput();
    }
    void TearDown() override {
        ReleaseDirectInput();
        SetInputCells(CWInputCells{});
    }
};

} // namespace

TEST_F(DirectInputTest, PollCopiesKeysButtonsAndMotionSinceTheLastPoll) {
    InputKey(0xC8, true);
    InputKey(0x1E, true);
    InputKey(0x1E, false);
    InputMouseMotion(3, -2);
    InputMouseMotion(4, 5);
    InputMouseButton(0, true);
    PollDirectInput();
    const CWInputCells& c = GetInputCells();
    EXPECT_EQ(c.pKeys[0xC8], 0x80);
    EXPECT_EQ(c.pKeys[0x1E], 0);
    EXPECT_EQ(*c.pMouseX, 7);
    EXPECT_EQ(*c.pMouseY, 3);
    EXPECT_EQ(*c.pLButton, 1);
    EXPECT_EQ(*c.pRButton, 0);

    // Motion is per poll; held keys and buttons stay.
    PollDirectInput();
    EXPECT_EQ(*c.pMouseX, 0);
    EXPECT_EQ(*c.pMouseY, 0);
    EXPECT_EQ(c.pKeys[0xC8], 0x80);
    EXPECT_EQ(*c.pLButton, 1);
    EXPECT_EQ(*c.pMButton, 0);
}

TEST_F(DirectInputTest, NothingChangesWhileInputIsReleased) {
    InputKey(0x01, true);
    PollDirectInput();
    ReleaseDirectInput();
    InputKey(0x01, false);
    InputMouseMotion(9, 9);
    PollDirectInput();
    EXPECT_EQ(GetInputCells().pKeys[0x01], 0x80);
    EXPECT_EQ(*GetInputCells().pMouseX, 0);
    // A re-created device reports no motion from before it existed.
    EXPECT_TRUE(InitDirectInput());
    PollDirectInput();
    EXPECT_EQ(GetInputCells().pKeys[0x01], 0);
    EXPECT_EQ(*GetInputCells().pMouseX, 0);
}

TEST_F(DirectInputTest, PollWritesIntoInstalledCells) {
    uint8_t keys[256] = {};
    int32_t mx = 0, rb = 0;
    CWInputCells cells;
    cells.pKeys = keys;
    cells.pMouseX = &mx;
    cells.pRButton = &rb;
    SetInputCells(cells);
    InputKey(0x39, true);
    InputMouseMotion(-4, 0);
    InputMouseButton(1, true);
    InputKey(0, true);   // out of range: ignored
    InputKey(300, true); // out of range: ignored
    PollDirectInput();
    EXPECT_EQ(keys[0x39], 0x80);
    EXPECT_EQ(mx, -4);
    EXPECT_EQ(rb, 1);
    EXPECT_EQ(keys[0], 0);
    // Cells left null keep the layer's own storage.
    EXPECT_NE(GetInputCells().pMouseY, nullptr);
}

// A click shorter than a frame: pressed and released between two polls.
TEST_F(DirectInputTest, APressReleasedBeforeThePollIsStillReportedOnce) {
    const CWInputCells& c = GetInputCells();
    struct {
        int button;
        int32_t* cell;
    } const buttons[] = {{0, c.pLButton}, {1, c.pRButton}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.button);
        InputMouseButton(b.button, true);
        InputMouseButton(b.button, false);
        PollDirectInput();
        EXPECT_EQ(*b.cell, 1);
        PollDirectInput();
        EXPECT_EQ(*b.cell, 0);
        // Two clicks within one frame are one press; a release alone latches nothing.
        InputMouseButton(b.button, true);
        InputMouseButton(b.button, false);
        InputMouseButton(b.button, true);
        InputMouseButton(b.button, false);
        PollDirectInput();
        EXPECT_EQ(*b.cell, 1);
        InputMouseButton(b.button, false);
        PollDirectInput();
        EXPECT_EQ(*b.cell, 0);
        // Forgotten with everything else held.
        InputMouseButton(b.button, true);
        InputMouseButton(b.button, false);
        InputReset();
        PollDirectInput();
        EXPECT_EQ(*b.cell, 0);
    }
}
