/*
 * Null messages and messages sent without a sink are dropped; LogCapture collects the rest,
 * already formatted.
 */
#include "LogCapture.h"

#include <gtest/gtest.h>

TEST(Log, WritesNothingWithoutASinkAndIgnoresNull) {
    WriteLog("nobody listens");
    WriteLog(nullptr);
    LogCapture log;
    WriteLog(nullptr);
    WriteLog("Hit");
    WriteLogF("Texture hostsize is %d", 20);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Hit", "Texture hostsize is 20"}));
}
