#pragma once
#include <cstdint>

// The one audio output device. The mixer fills the buffers through the callback; until it is
// installed the device plays silence. SDL_AUDIODRIVER chooses the driver (dummy in headless runs).
//
// `bUseDirectSound` is the stored setting; it chooses nothing here and is only kept.
bool OpenAudioDevice(bool bUseDirectSound);
void CloseAudioDevice();
bool IsAudioDeviceOpen();

struct CWAudioFormat {
    int nFrequency = 0;
    int nChannels = 0; // interleaved signed 16-bit samples
};
CWAudioFormat GetAudioFormat();

// Called on the audio thread with a buffer of `bytes` bytes to fill completely.
using AudioMixCallback = void (*)(void* user, int16_t* samples, int bytes);
void SetAudioMixCallback(AudioMixCallback callback, void* user);
