/*
 * Checks a bounded byte reader that yields little-endian numbers and fixed length names, and that
 * stays failed once a read has run short.
 */
#include "ByteReader.h"

#include <gtest/gtest.h>

TEST(ByteReader, ReadsLittleEndianFields) {
    // The bytes split 4 + 2 + 4: 0x04030201, then 0xFEFF, which is 65279 - 65536 = -257, then
    // 0x3F800000, which is 1.0f.
    const uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFE, 0x00, 0x00, 0x80, 0x3F};
    CWByteReader r(data, sizeof data);
    EXPECT_EQ(r.U32(), 0x04030201u);
    int16_t s;
    EXPECT_TRUE(r.ReadI16(s));
    EXPECT_EQ(s, -257);
    float f;
    EXPECT_TRUE(r.ReadF32(f));
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_TRUE(r.Ok());
}

TEST(ByteReader, ShortReadFailsForGood) {
    const uint8_t data[] = {1, 2, 3};
    CWByteReader r(data, sizeof data);
    uint32_t v = 123;
    EXPECT_FALSE(r.ReadU32(v));
    EXPECT_EQ(v, 0u);
    EXPECT_FALSE(r.Ok());
    uint8_t b = 9;
    EXPECT_FALSE(r.ReadU8(b)) << "a failed reader stays failed";
    EXPECT_EQ(b, 0);
    // Zero bytes would fit, so the null comes from the earlier failure.
    EXPECT_EQ(r.Take(0), nullptr);
}

TEST(ByteReader, SeekSkipAndTakeAreBounded) {
    const uint8_t data[8] = {};
    CWByteReader r(data, sizeof data);
    // The end itself is a valid position, one past it is not.
    EXPECT_TRUE(r.Seek(8));
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_FALSE(r.Seek(9));
    CWByteReader r2(data, sizeof data);
    EXPECT_TRUE(r2.Skip(4));
    EXPECT_EQ(r2.Take(size_t(-1)), nullptr) << "a huge length must not wrap around";
    CWByteReader r3(data, sizeof data);
    EXPECT_FALSE(r3.Skip(size_t(-1)));
}

TEST(ByteReader, NameFieldWithoutTerminator) {
    const char field[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    CWByteReader r(field, sizeof field);
    char out[32];
    EXPECT_TRUE(r.ReadName(out, sizeof out, 8));
    EXPECT_STREQ(out, "abcdefgh");
    CWByteReader r2(field, sizeof field);
    char small[4];
    // Three characters and the terminator fill the buffer, yet all 8 bytes are consumed, so a
    // following field would be read from the right place.
    EXPECT_TRUE(r2.ReadName(small, sizeof small, 8));
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(r2.Pos(), 8u);
}
