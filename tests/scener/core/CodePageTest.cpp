/*
 * Checks lowering in code page 1251 for all 256 byte values, then for whole strings and for
 * comparison without case.
 */
#include "CodePage.h"

#include <gtest/gtest.h>

TEST(CodePage, LowersLatinAndCyrillicCapitalsOnly) {
    for (int c = 0; c < 256; ++c) {
        unsigned char expected = static_cast<unsigned char>(c);
        // Both capital ranges lie 32 below their small letters; 0xA8 is the exception, only 16
        // below 0xB8.
        if (c >= 'A' && c <= 'Z') expected = static_cast<unsigned char>(c + 32);
        else if (c >= 0xC0 && c <= 0xDF) expected = static_cast<unsigned char>(c + 32);
        else if (c == 0xA8) expected = 0xB8;
        EXPECT_EQ(static_cast<unsigned char>(ToLower1251(static_cast<char>(c))), expected) << c;
    }
    EXPECT_EQ(Lower1251("Start.XML\xC0\xA8"), "start.xml\xE0\xB8");
    EXPECT_TRUE(EqualNoCase1251("Items.TGA", "items.tga"));
    EXPECT_FALSE(EqualNoCase1251("items", "items.tga"));
}
