/*
 * Checks the JXA reader from raw bytes up to interpolated bone values. A description is turned
 * into file bytes by the writer, the bytes are damaged where a test wants it, and ParseJxa fills a
 * data object or names the reason for refusal. JxaKeys then turns a position counted in frames
 * into two keys and a fraction, from which JxaTranslation and JxaRotation make the value of one
 * track.
 */
#include "AnimationFixtures.h"
#include "ByteReader.h"
#include "Jxa.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace animtest;

namespace {

// Offsets in a one-track file.
constexpr size_t kTracksAt = 9, kChannelsAt = 13 + 76, kFramesAt = 17 + 76, kTimeAt = 21 + 76;

// Writes the float's bit pattern in little-endian order, so NaN and infinity reach the parser
// unchanged.
void PutFloat(ToolBytes& b, size_t at, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutU32LE(b.data() + at, u);
}

// One way to damage a valid file and the answer it must get. The damage is a plain function
// pointer, so its lambdas cannot capture; the name becomes part of the test's name and may hold
// only letters, digits and underscores.
struct ParseCase {
    const char* name;
    void (*damage)(ToolBytes&);
    EJxaRead expected;
};

class JxaParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(JxaParse, DamagedFilesAreRefused) {
    ToolBytes b = MakeJxaFile(ThreeFrames());
    GetParam().damage(b);
    CWJxaData d;
    EXPECT_EQ(ParseJxa(b.data(), b.size(), d), GetParam().expected);
    // A refused file must leave no half-read data behind, whichever check stopped it.
    if (GetParam().expected != EJxaRead::Ok) {
        EXPECT_EQ(d.nFrames, 0);
        EXPECT_TRUE(d.tracks.empty());
    }
}

// The offsets fit the one-track file: bytes 0 to 8 are the magic with its terminator, the track
// count follows at 9, and the 76-byte track record starts at 13. A cut at 50 therefore falls
// inside that record. A frame count of 4 asks for 24 bytes (6 floats) more than the three stored
// frames supply.
INSTANTIATE_TEST_SUITE_P(
    Cases, JxaParse,
    ::testing::Values(
        ParseCase{"Valid", [](ToolBytes&) {}, EJxaRead::Ok},
        ParseCase{"TrailingBytesAreIgnored", [](ToolBytes& b) { b.push_back(7); }, EJxaRead::Ok},
        ParseCase{"OtherVersion", [](ToolBytes& b) { b[7] = '1'; }, EJxaRead::BadMagic},
        ParseCase{"NoTerminator", [](ToolBytes& b) { b[8] = ' '; }, EJxaRead::BadMagic},
        ParseCase{"Empty", [](ToolBytes& b) { b.clear(); }, EJxaRead::BadMagic},
        ParseCase{"NegativeTracks", [](ToolBytes& b) { PutU32LE(&b[kTracksAt], uint32_t(-1)); },
                  EJxaRead::Damaged},
        ParseCase{"HugeTracks", [](ToolBytes& b) { PutU32LE(&b[kTracksAt], 0x7FFFFFFF); }, EJxaRead::Damaged},
        ParseCase{"NegativeChannels", [](ToolBytes& b) { PutU32LE(&b[kChannelsAt], uint32_t(-1)); },
                  EJxaRead::Damaged},
        ParseCase{"NoFrames", [](ToolBytes& b) { PutU32LE(&b[kFramesAt], 0); }, EJxaRead::Damaged},
        ParseCase{"FramesBeyondTheEnd", [](ToolBytes& b) { PutU32LE(&b[kFramesAt], 4); }, EJxaRead::Damaged},
        ParseCase{"HugeFramesAndChannels",
                  [](ToolBytes& b) {
                      // In 32 bits the product of these two counts wraps to 1, so a size check
                      // done in that width would take the file for a tiny one.
                      PutU32LE(&b[kFramesAt], 0x7FFFFFFF);
                      PutU32LE(&b[kChannelsAt], 0x7FFFFFFF);
                  },
                  EJxaRead::Damaged},
        ParseCase{"ZeroFrameTime", [](ToolBytes& b) { PutFloat(b, kTimeAt, 0); }, EJxaRead::Damaged},
        ParseCase{"NegativeFrameTime", [](ToolBytes& b) { PutFloat(b, kTimeAt, -0.5f); }, EJxaRead::Damaged},
        ParseCase{"NaNFrameTime",
                  [](ToolBytes& b) { PutFloat(b, kTimeAt, std::numeric_limits<float>::quiet_NaN()); },
                  EJxaRead::Damaged},
        ParseCase{"InfiniteFrameTime",
                  [](ToolBytes& b) { PutFloat(b, kTimeAt, std::numeric_limits<float>::infinity()); },
                  EJxaRead::Damaged},
        ParseCase{"CutInTheTracks", [](ToolBytes& b) { b.resize(50); }, EJxaRead::Damaged}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(Jxa, AValidFileReadsItsFields) {
    const ToolBytes b = MakeJxaFile(ThreeFrames());
    CWJxaData d;
    ASSERT_EQ(ParseJxa(b.data(), b.size(), d), EJxaRead::Ok);
    EXPECT_EQ(d.tracks.size(), 1u);
    EXPECT_EQ(d.nChannels, 6);
    EXPECT_EQ(d.nFrames, 3);
    EXPECT_FLOAT_EQ(d.fFrameTime, 0.5f);
    // Three frames have two gaps of 0.5 s, so the duration is 1 s and not 1.5.
    EXPECT_FLOAT_EQ(d.Duration(), 1.0f);
    // The arguments are frame, then channel: the last frame's turn about z.
    EXPECT_FLOAT_EQ(d.Value(2, 5), 180);
}

TEST(Jxa, EveryShorterPrefixIsRefused) {
    const ToolBytes b = MakeJxaFile(ThreeFrames());
    // The file has no optional tail: even one missing byte must be refused. The reason varies with
    // the length, so only Ok is ruled out.
    for (size_t n = 0; n < b.size(); ++n) {
        CWJxaData d;
        EXPECT_NE(ParseJxa(b.data(), n, d), EJxaRead::Ok) << n;
    }
}

TEST(Jxa, ChannelsOutsideTheFrameReadAsNone) {
    CWJxaDesc desc = ThreeFrames();
    // With six channels the valid indexes are 0 to 5, so 6 is the first one too high.
    desc.tracks[0].channel[0] = 6;
    desc.tracks[0].channel[1] = -5;
    const ToolBytes b = MakeJxaFile(desc);
    CWJxaData d;
    ASSERT_EQ(ParseJxa(b.data(), b.size(), d), EJxaRead::Ok);
    EXPECT_EQ(d.tracks[0].nChannel[0], -1);
    EXPECT_EQ(d.tracks[0].nChannel[1], -1);
    EXPECT_EQ(d.tracks[0].nChannel[2], 2);
    int mask = -1;
    const vec3_t t = JxaTranslation(d, d.tracks[0], JxaKeys(d, 1), &mask);
    // The mask has one bit for each axis that has a channel; only z is left, which is bit 2, so 4.
    // Starting from -1 shows that the call writes it.
    EXPECT_EQ(mask, 4);
    // Frame 1 holds x = 10 in channel 0, but the track no longer points there, so x falls back to
    // 0.
    EXPECT_EQ(t.x, 0);
}

TEST(Jxa, KeysStayInsideTheFrames) {
    // The key search needs only the frame count, so no file is parsed.
    CWJxaData d;
    d.nFrames = 3;
    // Positions count frames, not seconds: 1.5 lies between keys 1 and 2 with fraction 0.5. From
    // the last frame on both keys are 2, so key 3 is never read; negative positions and NaN fall
    // back to the start.
    struct {
        float pos;
        int32_t k0, k1;
        float f;
    } cases[] = {{0, 0, 1, 0},
                 {1.5f, 1, 2, 0.5f},
                 {1.9999999f, 1, 2, 0.9999999f},
                 {2, 2, 2, 0},
                 {7, 2, 2, 0},
                 {-3, 0, 1, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0, 1, 0}};
    for (const auto& c : cases) {
        const CWJxaKeys k = JxaKeys(d, c.pos);
        EXPECT_EQ(k.k0, c.k0) << c.pos;
        EXPECT_EQ(k.k1, c.k1) << c.pos;
        EXPECT_NEAR(k.f, c.f, 1e-6) << c.pos;
    }
    // With a single frame there is no second key, so both must be 0.
    d.nFrames = 1;
    const CWJxaKeys single = JxaKeys(d, 0.5f);
    EXPECT_EQ(single.k0, 0);
    EXPECT_EQ(single.k1, 0);
}

TEST(Jxa, RotationKeysAreSlerpedOnTheBonesEulerRule) {
    CWJxaData d;
    // Halfway between 0 and 90 degrees about z gives 45 degrees, the same numbers as a direct
    // slerp of the two rotations.
    const ToolBytes b = MakeJxaFile(SixChannels(1, {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 90}}));
    ASSERT_EQ(ParseJxa(b.data(), b.size(), d), EJxaRead::Ok);
    const quat_t q = JxaRotation(d, d.tracks[0], JxaKeys(d, 0.5f));
    EXPECT_NEAR(q.x, 0, 1e-6);
    EXPECT_NEAR(q.y, 0, 1e-6);
    EXPECT_NEAR(q.z, 0.382683, 1e-5);
    EXPECT_NEAR(q.w, 0.923880, 1e-5);
}

TEST(Jxa, AMissingFileIsNotFound) {
    DataDir dir;
    CWJxaData d;
    EXPECT_EQ(ReadJxaFile("nothing.jxa", d), EJxaRead::NotFound);
    // A null name gets the same answer as a missing file.
    EXPECT_EQ(ReadJxaFile(nullptr, d), EJxaRead::NotFound);
    dir.Write("walk.jxa", MakeJxaFile(ThreeFrames()));
    EXPECT_EQ(ReadJxaFile("Walk.JXA", d), EJxaRead::Ok);
}

} // namespace
