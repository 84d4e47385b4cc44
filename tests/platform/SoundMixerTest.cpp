/*
 * Runs the audio mixer without a sound device: streams are opened from WAV data built in memory,
 * and the tests pull mixed frames by hand. Time therefore passes only as frames are asked for, and
 * lengths can be checked by counting them. The samples of a sound are constant, so an output value
 * shows directly which streams and gains went into it. The last test instead runs the device
 * callback on a second thread.
 */
#include "SoundMixer.h"

#include "SoundFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The caller owns the returned stream, and destroying it takes the sound out of the mix.
std::unique_ptr<CWOutputStream> OpenWav(CWAudioMixer& mixer, const ToolBytes& bytes) {
    return mixer.OpenSound(OpenSampleSource(std::make_shared<CWMemoryFile>(bytes)));
}

// Mixes `frames` frames and returns them.
std::vector<int16_t> Pull(CWAudioMixer& mixer, int frames) {
    // Two samples per frame, left and right. The filler 12345 shows up in the result if Mix()
    // skips samples or adds to the buffer instead of overwriting it.
    std::vector<int16_t> out(size_t(frames) * 2, 12345);
    mixer.Mix(out.data(), frames);
    return out;
}

// Frames mixed before a playing stream stops by itself (at most limit).
int FramesUntilEnd(CWAudioMixer& mixer, CWOutputStream& s, int limit) {
    int n = 0;
    // Pulling single frames makes the count exact. The limit ends the loop for a stream that never
    // stops, so a result equal to limit does not prove that the stream ended.
    while (s.IsPlaying() && n < limit) {
        Pull(mixer, 1);
        ++n;
    }
    return n;
}

struct LevelCase {
    const char* name;
    float streamVolume;
    float masterGain;
    int streams;
    int16_t expected;
};

class MixLevels : public ::testing::TestWithParam<LevelCase> {};

} // namespace

TEST_P(MixLevels, StreamVolumeAndMasterGainScaleTheSum) {
    const LevelCase& c = GetParam();
    CWAudioMixer mixer;
    // 1000 frames are far more than the 100 pulled below, so no stream ends during the
    // measurement.
    ToolBytes half = ConstantWav16(1000, 2, 44100, 16384); // 0.5 of full scale
    std::vector<std::unique_ptr<CWOutputStream>> streams;
    for (int i = 0; i < c.streams; ++i) {
        streams.push_back(OpenWav(mixer, half));
        ASSERT_NE(streams.back(), nullptr);
        streams.back()->SetVolume(c.streamVolume);
        streams.back()->Play();
    }
    mixer.SetMasterGain(c.masterGain);
    std::vector<int16_t> out = Pull(mixer, 100);
    for (int16_t v : out)
        ASSERT_EQ(v, c.expected);
}

// The expected value is 16384 times volume times gain, summed over the streams: for "Both", 16384
// * 0.5 * 0.5 = 4096. Volumes are first limited to 0..1. Two streams give 32768, one more than
// int16_t can hold, so even that sum clips to 32767. The names become part of the test names,
// where only letters, digits and underscores are allowed.
INSTANTIATE_TEST_SUITE_P(Table, MixLevels,
                         ::testing::Values(LevelCase{"Unchanged", 1.0f, 1.0f, 1, 16384},
                                           LevelCase{"HalfVolume", 0.5f, 1.0f, 1, 8192},
                                           LevelCase{"HalfMaster", 1.0f, 0.5f, 1, 8192},
                                           LevelCase{"Both", 0.5f, 0.5f, 1, 4096},
                                           LevelCase{"Silent", 0.0f, 1.0f, 1, 0},
                                           LevelCase{"MasterOff", 1.0f, 0.0f, 1, 0},
                                           LevelCase{"VolumeAboveOneIsFull", 7.0f, 1.0f, 1, 16384},
                                           LevelCase{"NegativeVolumeIsSilent", -1.0f, 1.0f, 1, 0},
                                           LevelCase{"TwoStreamsAdd", 1.0f, 1.0f, 2, 32767},
                                           LevelCase{"ThreeStreamsClip", 1.0f, 1.0f, 3, 32767},
                                           LevelCase{"NoStreams", 1.0f, 1.0f, 0, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SoundMixer, MonoPlaysOnBothSidesAndRatesAreConverted) {
    CWAudioMixer mixer;
    auto mono = OpenWav(mixer, ConstantWav16(2205, 1, 22050, -8192));
    ASSERT_NE(mono, nullptr);
    mono->Play();
    std::vector<int16_t> out = Pull(mixer, 10);
    EXPECT_EQ(out[0], -8192);
    EXPECT_EQ(out[1], -8192);
    // 2205 frames at 22050 Hz last 4410 frames at 44100 Hz.
    const int frames = 10 + FramesUntilEnd(mixer, *mono, 10000);
    EXPECT_NEAR(frames, 4410, 1);
    // Silence once it is over.
    for (int16_t v : Pull(mixer, 8))
        EXPECT_EQ(v, 0);
}

TEST(SoundMixer, PlayStopResetAndTheEnd) {
    CWAudioMixer mixer;
    auto s = OpenWav(mixer, ConstantWav16(100, 2, 44100, 1000));
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->IsPlaying());
    // A stream that is not playing adds nothing.
    EXPECT_EQ(Pull(mixer, 4)[0], 0);
    s->Play();
    EXPECT_TRUE(s->IsPlaying()); // at once, before any mixing
    Pull(mixer, 40);
    // The position is read and not assumed to be 40, because the resampler fetches source frames
    // ahead of the output.
    const int64_t at = s->GetPosition();
    s->Stop();
    EXPECT_FALSE(s->IsPlaying());
    Pull(mixer, 40);
    EXPECT_EQ(s->GetPosition(), at); // stop keeps the place
    s->Play();
    // 100 - 40 = 60: frames already fetched when the stream stopped must still be heard after it
    // resumes.
    EXPECT_EQ(FramesUntilEnd(mixer, *s, 1000), 60);
    EXPECT_FALSE(s->IsPlaying());
    // Play after the end starts over.
    s->Play();
    EXPECT_EQ(FramesUntilEnd(mixer, *s, 1000), 100);
    // Reset keeps the play state.
    s->Play();
    Pull(mixer, 70);
    s->Reset();
    EXPECT_TRUE(s->IsPlaying());
    // Without the rewind only 30 frames would be left after the 70 pulled.
    EXPECT_EQ(FramesUntilEnd(mixer, *s, 1000), 100);
    // The stream has ended by now, and a rewind alone must not start it again.
    s->Reset();
    EXPECT_FALSE(s->IsPlaying());
}

TEST(SoundMixer, RepeatLoopsWithoutAGap) {
    CWAudioMixer mixer;
    auto s = OpenWav(mixer, ConstantWav16(300, 1, 44100, 3000));
    ASSERT_NE(s, nullptr);
    s->SetRepeat(true);
    EXPECT_TRUE(s->GetRepeat());
    s->Play();
    // 1000 frames are three full passes of 300 and 100 frames of a fourth, so the output crosses
    // the loop point three times. A gap there would show as a sample other than 3000.
    std::vector<int16_t> out = Pull(mixer, 1000);
    for (int16_t v : out)
        ASSERT_EQ(v, 3000);
    EXPECT_TRUE(s->IsPlaying());
    EXPECT_EQ(s->GetPosition(), (1000 + 2) % 300); // the resampler reads two frames ahead
    // Turned off, it ends at the end of the pass it is in.
    s->SetRepeat(false);
    EXPECT_LE(FramesUntilEnd(mixer, *s, 1000), 300);
    EXPECT_FALSE(s->IsPlaying());
}

TEST(SoundMixer, AReleasedStreamLeavesTheMix) {
    CWAudioMixer mixer;
    auto a = OpenWav(mixer, ConstantWav16(1000, 2, 44100, 100));
    auto b = OpenWav(mixer, ConstantWav16(1000, 2, 44100, 20));
    a->Play();
    b->Play();
    EXPECT_EQ(Pull(mixer, 4)[0], 120);
    a.reset();
    EXPECT_EQ(Pull(mixer, 4)[0], 20);
    // A null source yields a null stream, so OpenWav can pass on the result of OpenSampleSource
    // unchecked.
    EXPECT_EQ(mixer.OpenSound(nullptr), nullptr);
}

TEST(SoundMixer, CallsFromAnotherThreadWhileMixing) {
    CWAudioMixer mixer;
    std::atomic<bool> stop{false};
    // The callback takes its length in bytes: 512 samples are 1024 bytes, or 256 stereo frames.
    std::thread audio([&] {
        std::vector<int16_t> buf(512);
        while (!stop)
            CWAudioMixer::DeviceCallback(&mixer, buf.data(), int(buf.size() * sizeof(int16_t)));
    });
    // Streams are opened, changed and destroyed while the callback may be mixing them. No output
    // is compared; the test is that nothing crashes or hangs, and it gives a race detector
    // something to watch.
    for (int i = 0; i < 200; ++i) {
        auto s = OpenWav(mixer, ConstantWav16(64, 1, 22050, 500));
        s->SetRepeat(i % 2 == 0);
        s->Play();
        s->SetVolume(0.5f);
        (void)s->IsPlaying();
        s->Reset();
        s->Stop();
    }
    // The flag must be set before join, or join would wait forever. The join in turn must come
    // before the mixer and the flag go out of scope, as the thread uses both by reference.
    stop = true;
    audio.join();
}
