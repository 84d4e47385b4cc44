#include "AudioDevice.h"

#include "SoundFixtures.h"
#include "SoundMixer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

// The one run through a real driver: SDL's disk driver writes what the device plays to a file.
// ctest selects the dummy driver, so the test sets its own environment.
TEST(AudioDevice, TheDiskDriverWritesTheMix) {
    char tmpl[] = "/tmp/wl_audio_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, file = dir + "/out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);

    CWAudioMixer mixer;
    auto stream = mixer.OpenSound(
        OpenSampleSource(std::make_shared<CWMemoryFile>(ConstantWav16(4410, 2, 44100, 1234))));
    ASSERT_NE(stream, nullptr);
    stream->Play();
    SetAudioMixCallback(&CWAudioMixer::DeviceCallback, &mixer);
    ASSERT_TRUE(OpenAudioDevice(false));
    EXPECT_TRUE(IsAudioDeviceOpen());
    EXPECT_EQ(GetAudioFormat().nFrequency, 44100);
    EXPECT_EQ(GetAudioFormat().nChannels, 2);
    // The disk driver runs far faster than real time: the tenth of a second is soon played.
    for (int i = 0; i < 200 && stream->IsPlaying(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    SetAudioMixCallback(nullptr, nullptr);
    CloseAudioDevice();
    EXPECT_FALSE(IsAudioDeviceOpen());
    EXPECT_FALSE(stream->IsPlaying());

    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 4410u * 4u);
    const auto* samples = reinterpret_cast<const int16_t*>(bytes.data());
    EXPECT_EQ(samples[0], 1234);
    EXPECT_EQ(samples[4410 * 2 - 1], 1234);
    std::remove(file.c_str());
    rmdir(dir.c_str());
}
