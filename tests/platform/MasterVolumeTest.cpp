/*
 * Checks a volume control that scales its integer range onto the mixer's master gain, with muting
 * kept apart from the stored value. With the default range of 0 to 100, volume 25 gives gain 0.25.
 */
#include "MasterVolume.h"

#include "SoundMixer.h"

#include <gtest/gtest.h>

TEST(MasterVolume, TheValueIsTheMixersGain) {
    CWAudioMixer mixer;
    CWMasterVolume volume(&mixer);
    EXPECT_TRUE(volume.IsAvailable());
    EXPECT_EQ(volume.GetMinimum(), 0);
    EXPECT_EQ(volume.GetMaximum(), 100);
    // Both ends count as steps: 100 - 0 + 1.
    EXPECT_EQ(volume.GetSteps(), 101);
    EXPECT_EQ(volume.GetVolume(), 100);
    EXPECT_FLOAT_EQ(mixer.GetMasterGain(), 1.0f);
    volume.SetVolume(25);
    EXPECT_EQ(volume.GetVolume(), 25);
    EXPECT_FLOAT_EQ(mixer.GetMasterGain(), 0.25f);
    // Outside the range, compared unsigned: nothing changes.
    volume.SetVolume(101);
    // As unsigned, -1 is 4294967295, far above the maximum.
    volume.SetVolume(uint32_t(-1));
    EXPECT_EQ(volume.GetVolume(), 25);
    volume.Mute();
    EXPECT_FLOAT_EQ(mixer.GetMasterGain(), 0.0f);
    // Muting zeroes only the gain; the kept value lets Unmute restore it.
    EXPECT_EQ(volume.GetVolume(), 25);
    volume.Unmute();
    EXPECT_FLOAT_EQ(mixer.GetMasterGain(), 0.25f);
    volume.SetNotify(nullptr, 7); // stored only
}

TEST(MasterVolume, AWideControlIgnoresValuesAboveItsMaximum) {
    CWAudioMixer mixer;
    CWMasterVolume volume(&mixer, 0, 65535);
    volume.SetVolume(32767);
    volume.SetVolume(70000);
    EXPECT_EQ(volume.GetVolume(), 32767);
    // 32767 / 65535 is just under 0.5, hence the tolerance.
    EXPECT_NEAR(mixer.GetMasterGain(), 0.5f, 1e-4f);
}

TEST(MasterVolume, AnUnavailableControlReportsMinusOne) {
    CWAudioMixer mixer;
    mixer.SetMasterGain(0.75f);
    // Equal limits leave no range, so the control must not touch the gain set before.
    CWMasterVolume volume(&mixer, 5, 5);
    EXPECT_FALSE(volume.IsAvailable());
    for (int32_t v : {volume.GetMinimum(), volume.GetMaximum(), volume.GetSteps(), volume.GetVolume()})
        EXPECT_EQ(v, -1);
    volume.SetVolume(5);
    volume.Mute();
    EXPECT_FLOAT_EQ(mixer.GetMasterGain(), 0.75f);
}
