#pragma once
// Sound files made by code for the audio tests.
#include "SoundWriter.h"

#include <cmath>
#include <cstdint>
#include <vector>

// A 16-bit WAV of `frames` frames whose every sample is `value`.
inline ToolBytes ConstantWav16(int frames, int channels, int rate, int16_t value) {
    ToolWavFormat f;
    f.nChannels = uint16_t(channels);
    f.nRate = uint32_t(rate);
    return MakeWav(f, PcmBytes16(std::vector<int16_t>(size_t(frames) * size_t(channels), value)));
}

// A mono Ogg Vorbis file of a 440 Hz tone.
inline ToolBytes ToneOgg(int frames, int rate, int channels = 1) {
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples.push_back(float(0.5 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / rate)));
    ToolBytes out;
    std::string error;
    EncodeOggVorbis(samples, channels, rate, 0.3f, out, error);
    return out;
}
