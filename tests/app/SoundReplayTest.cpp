// The demo's sound in a replayed run: the music from stream_sound, the chime's one-shot stream
// and its end notification, mixed by the runner's frame clock into a WAV file.
#include "HeadlessRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace headlessrun;

namespace {

class SoundReplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/wl_replay_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_strDir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(m_strDir); }
    std::string m_strDir;
};

uint32_t U32(const std::string& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint16_t U16(const std::string& b, size_t at) {
    uint16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// The largest sample magnitude of frames [first, last) of 20 ms in a 44100 Hz stereo WAV.
int Peak(const std::string& wav, int first, int last) {
    int peak = 0;
    for (size_t i = 44 + size_t(first) * 882 * 4; i < 44 + size_t(last) * 882 * 4 && i + 2 <= wav.size();
         i += 2) {
        int16_t v = 0;
        std::memcpy(&v, wav.data() + i, 2);
        peak = std::max(peak, std::abs(int(v)));
    }
    return peak;
}

} // namespace

TEST_F(SoundReplayTest, TheChimeEndsOnTheSameFrameAndTheMixIsTheSameEveryRun) {
    const std::string demo = std::string(WENDLOCH_SOURCE_DIR) + "/demo";
    for (const char* run : {"a", "b"})
        ASSERT_EQ(RunHeadless({"--data", demo, "--frames", "12", "--trace", "--audio-out",
                               m_strDir + "/" + run + ".wav"},
                              m_strDir + "/" + run + ".txt"),
                  0);
    const std::string wav = ReadAll(m_strDir + "/a.wav"), trace = ReadAll(m_strDir + "/a.txt");
    EXPECT_EQ(wav, ReadAll(m_strDir + "/b.wav"));
    EXPECT_EQ(trace, ReadAll(m_strDir + "/b.txt"));

    // 16-bit stereo at 44100 Hz, 882 frames for each 20 ms frame.
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(wav.compare(8, 4, "WAVE"), 0);
    EXPECT_EQ(U16(wav, 20), 1);
    EXPECT_EQ(U16(wav, 22), 2);
    EXPECT_EQ(U32(wav, 24), 44100u);
    EXPECT_EQ(U16(wav, 34), 16);
    EXPECT_EQ(U32(wav, 40), 12u * 882u * 4u);
    ASSERT_EQ(wav.size(), 44u + 12u * 882u * 4u);

    // The chime's 0.15 s play out during the mix after frame 7; frame 8's check tells the chime,
    // once, with its stream as lparam.
    const std::string notify = "message 12 to 'chime' lparam ";
    const size_t at = trace.find(notify);
    ASSERT_NE(at, std::string::npos) << trace;
    EXPECT_EQ(trace.rfind("frame 8: ", at), at - 9) << trace.substr(at - 20, 80);
    EXPECT_EQ(trace.find(notify, at + 1), std::string::npos);
    EXPECT_NE(trace.compare(at + notify.size(), 2, "0 "), 0) << "a stream handle, not 0";

    // The music plays throughout; the chime's handler turned it down to 60 percent.
    const int before = Peak(wav, 0, 7), after = Peak(wav, 9, 12);
    EXPECT_GT(after, 1000);
    EXPECT_LT(after, before * 8 / 10);
}

TEST_F(SoundReplayTest, TheAudioFileMustBeNamedAndWritable) {
    const std::string demo = std::string(WENDLOCH_SOURCE_DIR) + "/demo";
    EXPECT_EQ(RunHeadless({"--data", demo, "--frames", "1", "--audio-out"}), 2);
    EXPECT_EQ(RunHeadless({"--data", demo, "--frames", "1", "--audio-out", m_strDir + "/no/such/dir/a.wav"},
                          m_strDir + "/err.txt"),
              1);
    EXPECT_NE(ReadAll(m_strDir + "/err.txt").find("wendloch-headless:"), std::string::npos);
    // A frame time of 0 mixes nothing: an empty, well-formed file.
    ASSERT_EQ(
        RunHeadless({"--data", demo, "--frames", "2", "--frame-ms", "0", "--audio-out", m_strDir + "/z.wav"}),
        0);
    EXPECT_EQ(ReadAll(m_strDir + "/z.wav").size(), 44u);
}
