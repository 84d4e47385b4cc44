/*
 * In headless mode a message box becomes one log line, title and text, instead of a window.
 */
#include "LogCapture.h"
#include "MessageBox.h"

#include <gtest/gtest.h>

TEST(MessageBox, HeadlessBoxesGoToTheLogAndReturn) {
    LogCapture log;
    SetHeadlessMode(true);
    ShowMessageBox("ERROR", "Failed to find audio hardware.", MessageBoxIcon::Warning);
    SetHeadlessMode(false);
    EXPECT_TRUE(log.Has("ERROR: Failed to find audio hardware."));
}
