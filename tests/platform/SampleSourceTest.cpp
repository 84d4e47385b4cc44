/*
 * Checks the decoders that turn WAV and Ogg Vorbis files into interleaved float frames. Files are
 * built in memory and opened through one function that picks the decoder; a null source means the
 * file was refused. Good files are read to the end, reset and read again, while damaged ones are
 * made by changing single header fields, cutting the file or overwriting pseudo-random bytes. The
 * WAV cases are parameter tables, so a new format or a new kind of damage is one more row.
 */
#include "SampleSource.h"

#include "SoundFixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

CWSampleSourcePtr Open(const ToolBytes& bytes) {
    return OpenSampleSource(std::make_shared<CWMemoryFile>(bytes));
}

// Overwrites four bytes in place, low byte first as RIFF stores numbers: 41 becomes 29 00 00 00 in
// hex. The index is not checked, so at + 4 must not exceed the size.
void Put32(ToolBytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void Put16(ToolBytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// For mono rows the right value is not compared and stays 0.
struct WavCase {
    const char* name;
    ToolWavFormat format;
    ToolBytes firstFrame; // the data bytes of one frame, repeated
    float left, right;    // the decoded frame
};

class WavDecode : public ::testing::TestWithParam<WavCase> {};

// In a WAV header, tag 1 is integer PCM and tag 3 is IEEE float.
ToolWavFormat Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    ToolWavFormat f;
    f.nFormatTag = tag;
    f.nChannels = channels;
    f.nRate = rate;
    f.nBits = bits;
    return f;
}

} // namespace

TEST_P(WavDecode, GivesTheFormatAndTheSamples) {
    const WavCase& c = GetParam();
    ToolBytes data;
    const int kFrames = 5;
    for (int i = 0; i < kFrames; ++i)
        data.insert(data.end(), c.firstFrame.begin(), c.firstFrame.end());
    CWSampleSourcePtr s = Open(MakeWav(c.format, data));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Format().nChannels, c.format.nChannels);
    EXPECT_EQ(s->Format().nRate, int(c.format.nRate));
    EXPECT_EQ(s->Length(), kFrames);
    // Read counts frames, not floats: the 8 frames asked for below need 16 floats in stereo.
    float out[16] = {};
    ASSERT_EQ(s->Read(out, 8), kFrames);
    // Integer samples are divided by their full scale: 16-bit 0x4000 is 16384 / 32768 = 0.5, and
    // 8-bit 0xC0 is (192 - 128) / 128 = 0.5.
    EXPECT_FLOAT_EQ(out[0], c.left);
    if (c.format.nChannels == 2) {
        EXPECT_FLOAT_EQ(out[1], c.right);
    }
    // At the end Read keeps to 0 until Reset goes back to the first frame.
    EXPECT_EQ(s->Read(out, 8), 0);
    ASSERT_TRUE(s->Reset());
    EXPECT_EQ(s->Read(out, 2), 2);
}

// The bytes are little-endian, so the 24-bit sample 00 00 40 is 0x400000, half of full scale. The
// two float samples are 0x3E800000 and 0x40000000.
INSTANTIATE_TEST_SUITE_P(
    Formats, WavDecode,
    ::testing::Values(
        // 8-bit samples are unsigned around 128.
        WavCase{"Pcm8MonoCentre", Fmt(1, 1, 8000, 8), {0x80}, 0.0f, 0.0f},
        WavCase{"Pcm8MonoHigh", Fmt(1, 1, 11025, 8), {0xC0}, 0.5f, 0.0f},
        WavCase{"Pcm8StereoLow", Fmt(1, 2, 22050, 8), {0x00, 0x40}, -1.0f, -0.5f},
        WavCase{"Pcm16Mono", Fmt(1, 1, 22050, 16), {0x00, 0x40}, 0.5f, 0.0f},
        WavCase{"Pcm16Stereo", Fmt(1, 2, 44100, 16), {0x00, 0x80, 0x00, 0xC0}, -1.0f, -0.5f},
        WavCase{"Pcm24Mono", Fmt(1, 1, 48000, 24), {0x00, 0x00, 0x40}, 0.5f, 0.0f},
        WavCase{"Pcm32Stereo", Fmt(1, 2, 96000, 32), {0, 0, 0, 0x40, 0, 0, 0, 0xC0}, 0.5f, -0.5f},
        // 0.25f and 2.0f (clamped to full scale).
        WavCase{"Float32Stereo", Fmt(3, 2, 44100, 32), {0, 0, 0x80, 0x3E, 0, 0, 0, 0x40}, 0.25f, 1.0f}),
    [](const auto& p) { return std::string(p.param.name); });

namespace {

// A plain function pointer is enough because the lambdas in the table capture nothing.
struct DamageCase {
    const char* name;
    void (*damage)(ToolBytes& b);
};

class WavDamage : public ::testing::TestWithParam<DamageCase> {};

} // namespace

TEST_P(WavDamage, IsRefused) {
    ToolBytes b = ConstantWav16(10, 2, 22050, 100);
    // The undamaged file must open first; otherwise a refusal below would prove nothing about the
    // damage.
    ASSERT_NE(Open(b), nullptr);
    GetParam().damage(b);
    EXPECT_EQ(Open(b), nullptr);
    // The WAV reader itself, called directly, refuses it too.
    EXPECT_EQ(OpenWavSource(std::make_shared<CWMemoryFile>(b)), nullptr);
}

// The offsets follow the plain 44-byte header: RIFF size at 4, "WAVE" at 8, "fmt " at 12 with its
// size at 16, then tag 20, channels 22, rate 24, block align 32, bits 34, and "data" at 36 with
// its size at 40. Ten stereo 16-bit frames are 40 bytes of data, so a data size of 41 is one byte
// too many. The RIFF size leaves out its first 8 bytes, so the whole file size is 8 too many.
INSTANTIATE_TEST_SUITE_P(
    Headers, WavDamage,
    ::testing::Values(DamageCase{"CutInTheHeader", [](ToolBytes& b) { b.resize(30); }},
                      DamageCase{"RiffSizePastTheEnd", [](ToolBytes& b) { Put32(b, 4, uint32_t(b.size())); }},
                      DamageCase{"DataSizePastTheEnd", [](ToolBytes& b) { Put32(b, 40, 41); }},
                      DamageCase{"HugeDataSize", [](ToolBytes& b) { Put32(b, 40, 0xFFFFFFF0u); }},
                      DamageCase{"FmtShorterThan16", [](ToolBytes& b) { Put32(b, 16, 14); }},
                      DamageCase{"FmtSizePastTheEnd", [](ToolBytes& b) { Put32(b, 16, 0x7FFFFFFF); }},
                      DamageCase{"BlockAlignZero", [](ToolBytes& b) { Put16(b, 32, 0); }},
                      DamageCase{"BlockAlignWrong", [](ToolBytes& b) { Put16(b, 32, 3); }},
                      DamageCase{"NoChannels", [](ToolBytes& b) { Put16(b, 22, 0); }},
                      DamageCase{"SixChannels", [](ToolBytes& b) { Put16(b, 22, 6); }},
                      DamageCase{"RateZero", [](ToolBytes& b) { Put32(b, 24, 0); }},
                      DamageCase{"TwelveBits", [](ToolBytes& b) { Put16(b, 34, 12); }},
                      DamageCase{"Adpcm", [](ToolBytes& b) { Put16(b, 20, 2); }},
                      DamageCase{"ExtensibleWithoutItsFields", [](ToolBytes& b) { Put16(b, 20, 0xFFFE); }},
                      DamageCase{"NoDataChunk", [](ToolBytes& b) { std::memcpy(&b[36], "junk", 4); }},
                      DamageCase{"EmptyData",
                                 [](ToolBytes& b) {
                                     // All sizes are made to agree, with 44 - 8 = 36 for RIFF, so
                                     // the empty data is the only thing left to refuse.
                                     Put32(b, 40, 0);
                                     b.resize(44);
                                     Put32(b, 4, 36);
                                 }},
                      DamageCase{"DataBeforeFmt", [](ToolBytes& b) { std::memcpy(&b[12], "data", 4); }},
                      DamageCase{"NotWave", [](ToolBytes& b) { std::memcpy(&b[8], "AVI ", 4); }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SampleSource, SkipsUnknownChunksAndOddPadding) {
    // A LIST chunk of odd size (one pad byte) between fmt and data.
    ToolBytes b = ConstantWav16(4, 1, 8000, -16384);
    // The size field says 3 and does not count the pad byte. A reader that ignored the padding
    // would look for the next chunk one byte early.
    ToolBytes list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    // Offset 36 is where the data chunk starts, right after fmt.
    b.insert(b.begin() + 36, list.begin(), list.end());
    // The RIFF size must grow with the inserted chunk, or the end of the data would lie outside
    // it.
    Put32(b, 4, uint32_t(b.size() - 8));
    CWSampleSourcePtr s = Open(b);
    ASSERT_NE(s, nullptr);
    float out[4];
    ASSERT_EQ(s->Read(out, 4), 4);
    EXPECT_FLOAT_EQ(out[3], -0.5f);
}

// A file that is empty, stops after a known signature or has an unknown one gives a null source,
// and so does a null file.
TEST(SampleSource, AnythingElseIsNoSound) {
    for (const char* text : {"", "RIFF", "OggS", "ID3\x03 not a sound file at all", "RIFF\x04\0\0\0WAVE"})
        EXPECT_EQ(Open(ToolBytes(text, text + std::strlen(text))), nullptr) << text;
    EXPECT_EQ(OpenSampleSource(nullptr), nullptr);
    EXPECT_EQ(OpenOggSource(nullptr), nullptr);
}

TEST(SampleSource, OggVorbisDecodes) {
    for (int channels : {1, 2}) {
        CWSampleSourcePtr s = Open(ToneOgg(11025, 22050, channels));
        ASSERT_NE(s, nullptr) << channels;
        EXPECT_EQ(s->Format().nChannels, channels);
        EXPECT_EQ(s->Format().nRate, 22050);
        EXPECT_EQ(s->Length(), 11025);
        // The size allows for both channels; the loop below reads at most 1000 frames at a time
        // and writes over the same start of the buffer.
        std::vector<float> out(size_t(12000) * size_t(channels));
        int total = 0;
        for (int n; (n = s->Read(out.data(), 1000)) > 0;)
            total += n;
        EXPECT_EQ(total, 11025);
        // Back to the start: the first frames come again.
        ASSERT_TRUE(s->Reset());
        EXPECT_EQ(s->Read(out.data(), 500), 500);
    }
}

TEST(SampleSource, TruncatedOrBrokenOggIsRefused) {
    ToolBytes ogg = ToneOgg(22050, 22050);
    ASSERT_GT(ogg.size(), 200u);
    // Cut after the header pages: the library opens it, but it holds no samples.
    size_t third = 0;
    // Each Ogg page begins with "OggS". The && counts a page only on a match, and the loop bound
    // keeps the four-byte compare inside the file.
    for (size_t at = 0, pages = 0; at + 4 <= ogg.size(); ++at)
        if (std::memcmp(&ogg[at], "OggS", 4) == 0 && ++pages == 3) {
            third = at;
            break;
        }
    ASSERT_GT(third, 0u);
    EXPECT_EQ(Open(ToolBytes(ogg.begin(), ogg.begin() + long(third))), nullptr);
    // The first page alone, and a page of garbage.
    EXPECT_EQ(Open(ToolBytes(ogg.begin(), ogg.begin() + 60)), nullptr);
    // The signature alone is right, so the file passes for Ogg by its first bytes and must be
    // refused by what follows.
    ToolBytes garbage(400, 0x5A);
    std::memcpy(garbage.data(), "OggS", 4);
    EXPECT_EQ(Open(garbage), nullptr);
}

// Damaged files from anywhere: flipped bytes and cut ends must never read outside the file (ASan
// watches) or hang; whatever opens decodes to its end.
TEST(SampleSource, DamagedFilesNeverReadOutsideThemselves) {
    const ToolBytes originals[] = {ConstantWav16(300, 2, 22050, 1000), ToneOgg(4000, 22050)};
    // A fixed seed gives the same damage on each run, so a failing round can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so they are dropped.
        return seed >> 8;
    };
    // 2048 floats hold the 1024 stereo frames that each Read asks for.
    std::vector<float> out(2048);
    for (const ToolBytes& original : originals) {
        for (int round = 0; round < 300; ++round) {
            ToolBytes b = original;
            // Overwrites 1 to 8 bytes; the same place may be hit twice.
            for (int k = 0, n = 1 + int(next() % 8); k < n; ++k)
                b[next() % b.size()] = uint8_t(next());
            // Every third round also cuts the file, to a length from 0 up to one byte less than
            // before.
            if (round % 3 == 0) b.resize(next() % b.size());
            CWSampleSourcePtr s = Open(b);
            // Refusal is a fine outcome here; only what opens has to decode to an end.
            if (!s) continue;
            int64_t total = 0;
            // The originals hold 300 and 4000 frames. The limit turns a source that never ends
            // into a failed check instead of a hanging test.
            for (int n; (n = s->Read(out.data(), 1024)) > 0 && total < 1000000;)
                total += n;
            EXPECT_LT(total, 1000000);
        }
    }
}
