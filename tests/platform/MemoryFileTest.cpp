/*
 * Checks the position rules of a file held in memory. A seek may land anywhere from 0 to the size,
 * the end included; any other target fails and leaves the position alone. Reads return the number
 * of bytes delivered, which may be fewer than asked for or zero.
 */
#include "MemoryFile.h"

#include <gtest/gtest.h>

namespace {

struct SeekCase {
    const char* name;
    int64_t start;
    int64_t offset;
    CWMemoryFile::SeekMode mode;
    bool ok;
    int64_t pos; // the position afterwards
};

class MemoryFileSeek : public ::testing::TestWithParam<SeekCase> {};

} // namespace

TEST_P(MemoryFileSeek, MovesOrKeepsThePosition) {
    const SeekCase& c = GetParam();
    CWMemoryFile f(std::vector<uint8_t>(10, 0));
    // Starting away from 0 in most rows lets a refused seek be told from one that went to the
    // start.
    ASSERT_TRUE(f.Seek(c.start, CWMemoryFile::kSeekBegin));
    EXPECT_EQ(f.Seek(c.offset, c.mode), c.ok);
    EXPECT_EQ(f.Tell(), c.pos);
}

// Offsets are signed and relative to the mode's base: in a 10-byte file EndBack gives 10 - 3 = 7.
// CurrentOverflow would need 4 + INT64_MAX, which does not fit in 64 bits, so the range check must
// not depend on that sum. The row names become test names and must stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, MemoryFileSeek,
    ::testing::Values(SeekCase{"BeginZero", 4, 0, CWMemoryFile::kSeekBegin, true, 0},
                      SeekCase{"BeginToEnd", 0, 10, CWMemoryFile::kSeekBegin, true, 10},
                      SeekCase{"BeginPastEnd", 4, 11, CWMemoryFile::kSeekBegin, false, 4},
                      SeekCase{"BeginNegative", 4, -1, CWMemoryFile::kSeekBegin, false, 4},
                      SeekCase{"CurrentForward", 4, 3, CWMemoryFile::kSeekCurrent, true, 7},
                      SeekCase{"CurrentBack", 4, -4, CWMemoryFile::kSeekCurrent, true, 0},
                      SeekCase{"CurrentBeforeStart", 4, -5, CWMemoryFile::kSeekCurrent, false, 4},
                      SeekCase{"CurrentOverflow", 4, INT64_MAX, CWMemoryFile::kSeekCurrent, false, 4},
                      SeekCase{"EndZero", 4, 0, CWMemoryFile::kSeekEnd, true, 10},
                      SeekCase{"EndBack", 4, -3, CWMemoryFile::kSeekEnd, true, 7},
                      SeekCase{"EndPast", 4, 1, CWMemoryFile::kSeekEnd, false, 4},
                      SeekCase{"EndMinimum", 4, INT64_MIN, CWMemoryFile::kSeekEnd, false, 4},
                      SeekCase{"UnknownMode", 4, 0, CWMemoryFile::SeekMode(7), false, 4}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MemoryFile, ReadsClampAtTheEnd) {
    CWMemoryFile f(std::vector<uint8_t>{1, 2, 3, 4, 5});
    uint8_t buf[8] = {};
    EXPECT_EQ(f.Read(buf, 3), 3);
    EXPECT_EQ(buf[2], 3);
    // Three of five bytes are gone, so a request for eight yields the last two.
    EXPECT_EQ(f.Read(buf, 8), 2);
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(buf[1], 5);
    EXPECT_EQ(f.Tell(), 5);
    EXPECT_EQ(f.Read(buf, 8), 0);
    EXPECT_EQ(f.Read(buf, -1), 0);
    EXPECT_EQ(f.Read(nullptr, 1), 0);
    CWMemoryFile empty;
    EXPECT_EQ(empty.Read(buf, 1), 0);
    // In an empty file the end is position 0, which is still a valid target.
    EXPECT_TRUE(empty.Seek(0, CWMemoryFile::kSeekEnd));
}
