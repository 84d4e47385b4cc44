/*
 * Loads animation files through the host and checks its cache: how names lead to records, how
 * reference counts move, how a failed load's record is used again, and what loading does to the
 * root's translation. The fixture gives every test an empty data folder and a new host, so indexes
 * start at 0 and no record carries over.
 */
#include "AnimationFixtures.h"
#include "AnimationHost.h"
#include "LogCapture.h"

using namespace animtest;

namespace {

class AnimationHostTest : public ::testing::Test {
  protected:
    // Declared before host, so it is destroyed after it and the folder outlives the cache.
    DataDir dir;
    CWAnimationHost host;
};

TEST_F(AnimationHostTest, NamesWithFolderAndCapitalsShareOneRecord) {
    dir.Write("anims/walk.jxa", MakeJxaFile(ThreeFrames()));
    LogCapture log;
    const int a = host.LoadElement("anims\\Walk.JXA", 0);
    ASSERT_GE(a, 0);
    EXPECT_FALSE(log.Has("Hit"));
    // The folder is left out and the case differs, yet this finds the record made above and only
    // raises its count.
    const int b = host.LoadElement("walk.jxa", 0);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(log.Has("Hit"));
    EXPECT_EQ(host.GetAt(a)->m_nRefCount, 2);
    host.Release(a);
    EXPECT_EQ(host.GetAt(a)->m_nRefCount, 1);
    // Indexes outside the table are ignored by Release and give null from GetAt.
    host.Release(-1);
    host.Release(1000);
    EXPECT_EQ(host.GetAt(1000), nullptr);
    EXPECT_EQ(host.GetAt(-1), nullptr);
}

TEST_F(AnimationHostTest, AMissingFileFailsAndItsRecordIsTakenLater) {
    dir.Write("walk.jxa", MakeJxaFile(ThreeFrames()));
    dir.Write("run.jxa", MakeJxaFile(ThreeFrames()));
    ASSERT_EQ(host.LoadElement("walk.jxa", 0), 0);
    LogCapture log;
    EXPECT_EQ(host.LoadElement("gone.jxa", 0), -1);
    EXPECT_TRUE(log.Has("ERROR: CAN'T FIND FILE!"));
    // The failed load still occupies a record and is counted. The next new name takes that record
    // over, so the count stays the same.
    const int count = host.GetCount();
    const int run = host.LoadElement("run.jxa", 0);
    EXPECT_GT(run, 0);
    EXPECT_EQ(host.GetCount(), count);
    EXPECT_STREQ(host.GetAt(run)->m_szName, "run");
}

TEST_F(AnimationHostTest, TheEmptyKeyNeverMatches) {
    dir.Write("walk.jxa", MakeJxaFile(ThreeFrames()));
    host.LoadElement("walk.jxa", 0);
    // Without folder and extension nothing is left of these names, so no record may answer to
    // them.
    for (const char* name : {"", "anims\\", ".jxa"})
        EXPECT_EQ(host.LoadElement(name, 0), -1) << name;
}

TEST_F(AnimationHostTest, LongNamesCompareInFull) {
    // The two names agree in their first 31 characters and differ in the 32nd; a comparison cut at
    // 31 would hand out the first record for both. The frame counts, 3 and 2, tell the files
    // apart.
    const std::string stem(31, 'a');
    dir.Write(stem + "1.jxa", MakeJxaFile(ThreeFrames()));
    dir.Write(stem + "2.jxa", MakeJxaFile(SixChannels(0.5f, {{1, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0}})));
    const int a = host.LoadElement((stem + "1.jxa").c_str(), 0);
    const int b = host.LoadElement((stem + "2.jxa").c_str(), 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(host.GetAt(b)->data.nFrames, 2);
}

TEST_F(AnimationHostTest, TheRootIsMadeRelativeToTheFirstFrame) {
    CWJxaDesc moving = SixChannels(0.5f, {{5, 1, 7, 0, 0, 0}, {15, 1, 4, 0, 0, 0}, {25, 1, 2, 0, 0, 0}});
    // Both tracks read the same channels, so the first frame's offset must come off the shared
    // values just once: x 5, 15, 25 becomes 0, 10, 20.
    CWJxaTrackDesc second = moving.tracks[0];
    second.bone = 1;
    moving.tracks.push_back(second);
    dir.Write("moving.jxa", MakeJxaFile(moving));
    CWJxaDesc noRoot = moving;
    // Bone 0 now has no usable x or y channel. Channel 0 is still read by the second track, so its
    // values must stay as they are in the file.
    noRoot.tracks[0].channel[0] = -1;
    noRoot.tracks[0].channel[1] = 9; // outside the frame
    dir.Write("noroot.jxa", MakeJxaFile(noRoot));

    const CWAnimation* a = host.GetAt(host.LoadElement("moving.jxa", 0));
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->data.Value(0, 0), 0);
    EXPECT_FLOAT_EQ(a->data.Value(1, 0), 10);
    EXPECT_FLOAT_EQ(a->data.Value(2, 0), 20);
    EXPECT_FLOAT_EQ(a->data.Value(2, 2), -5);
    // The stride is the root's travel from first to last frame without its sign: z goes from 7 to
    // 2, stored as -5 but with a stride of 5.
    EXPECT_FLOAT_EQ(a->stride.x, 20);
    EXPECT_FLOAT_EQ(a->stride.y, 0);
    EXPECT_FLOAT_EQ(a->stride.z, 5);

    const CWAnimation* b = host.GetAt(host.LoadElement("noroot.jxa", 0));
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->data.Value(2, 0), 25);
    EXPECT_FLOAT_EQ(b->stride.x, 0);
    EXPECT_FLOAT_EQ(b->stride.y, 0);
}

TEST_F(AnimationHostTest, RemoveAllEmptiesTheCacheAndMovesTheGeneration) {
    dir.Write("walk.jxa", MakeJxaFile(ThreeFrames()));
    host.LoadElement("walk.jxa", 0);
    const uint32_t generation = host.Generation();
    host.RemoveAll();
    EXPECT_EQ(host.GetCount(), 0);
    // Index 0 is handed out again after the cache is emptied, so only the generation shows that an
    // older index is stale.
    EXPECT_NE(host.Generation(), generation);
    EXPECT_EQ(host.LoadElement("walk.jxa", 0), 0);
}

} // namespace
