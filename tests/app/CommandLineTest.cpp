/*
 * Checks IsSettingsSwitch against a table of argument lists that differ from the accepted one in
 * case, blanks, prefix or count.
 */
#include "Shell.h"

#include <gtest/gtest.h>

TEST(CommandLine, OnlyExactlySlashSAsTheOneArgumentIsTheSettingsSwitch) {
    struct Case {
        std::vector<std::string> args;
        bool bSwitch;
    } cases[] = {
        {{"/s"}, true},        {{"/S"}, false},     {{"/s "}, false},     {{"-s"}, false},
        {{"/sx"}, false},      {{" /s"}, false},    {{""}, false},        {{}, false},
        {{"/s", "/s"}, false}, {{"/s", ""}, false}, {{"x", "/s"}, false},
    };
    for (const Case& c : cases) {
        std::string joined;
        // Brackets make blanks and empty arguments visible on failure: "/s" and "" print as
        // [/s][].
        for (const std::string& a : c.args)
            joined += "[" + a + "]";
        EXPECT_EQ(IsSettingsSwitch(c.args), c.bSwitch) << joined;
    }
}
