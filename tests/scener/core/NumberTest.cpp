/*
 * Checks number parsing from text with tables of inputs, including leading blanks, trailing text,
 * null and overflow.
 */
#include "Number.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(Number, FloatReadsLikeTheCLibrary) {
    // Parsing stops at the first character that does not fit: "0x10" gives 0, and "1e+" gives 1
    // because an exponent without digits is dropped.
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {" -2.5abc", -2.5}, {"1e3", 1000.0}, {"0x10", 0.0}, {"inf", 0.0}, {"nan", 0.0}, {"", 0.0},
        {"\t\n+7.25", 7.25}, {".5", 0.5},   {"5.", 5.0},    {".", 0.0},   {"1e", 1.0},  {"1e+", 1.0},
        {"2E-2x", 0.02},     {"- 1", 0.0},  {"12,5", 12.0}, {"0.1", 0.1}, {"1e400", HUGE_VAL},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseFloat(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(ParseFloat(nullptr), 0.0);
}

TEST(Number, IntReadsLikeTheCLibrary) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {" 42", 42},  {"-17abc", -17}, {"+3", 3},       {"0x10", 0},           {"", 0},
        {"3.9", 3},   {"1e3", 1},      {"  -0", 0},     {"99999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
    };
    // Values too large stop at 2147483647. The smallest int is written as -2147483647 - 1 because
    // 2147483648 itself does not fit an int.
    for (const Case& c : cases) EXPECT_EQ(ParseInt(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(ParseInt(nullptr), 0);
}
