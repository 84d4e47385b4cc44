/*
 * Opens SDL's default output and feeds it from a callback on SDL's audio thread, which hands each
 * buffer to the installed mixer or fills it with zeros. The device id doubles as the open flag: 0
 * means closed, and opening and closing both return early on it. The mixer can be installed before
 * or after the device opens.
 */
#include "AudioDevice.h"

#include "Log.h"

#include <SDL2/SDL.h>
#include <cstring>

namespace {

SDL_AudioDeviceID g_nDevice = 0;
CWAudioFormat g_Format;
AudioMixCallback g_pMix = nullptr;
void* g_pMixUser = nullptr;

void SDLCALL FillBuffer(void*, Uint8* stream, int len) {
    if (g_pMix)
        g_pMix(g_pMixUser, reinterpret_cast<int16_t*>(stream), len);
    else
        std::memset(stream, 0, size_t(len));
}

} // namespace

bool OpenAudioDevice(bool bUseDirectSound) {
    (void)bUseDirectSound; // no driver choice over SDL
    if (g_nDevice) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        WriteLogF("Audio init failed: %s", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = FillBuffer;
    // The last argument allows no format changes, so SDL converts where the hardware differs and
    // the mixer still gets 16-bit stereo at 44100 Hz.
    g_nDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!g_nDevice) {
        WriteLogF("Audio device open failed: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    g_Format.nFrequency = have.freq;
    g_Format.nChannels = have.channels;
    SDL_PauseAudioDevice(g_nDevice, 0);
    return true;
}

void CloseAudioDevice() {
    if (!g_nDevice) return;
    SDL_CloseAudioDevice(g_nDevice);
    g_nDevice = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool IsAudioDeviceOpen() {
    return g_nDevice != 0;
}

CWAudioFormat GetAudioFormat() {
    return g_Format;
}

void SetAudioMixCallback(AudioMixCallback callback, void* user) {
    // The lock keeps the audio thread from pairing the new function with the old user pointer.
    if (g_nDevice) SDL_LockAudioDevice(g_nDevice);
    g_pMix = callback;
    g_pMixUser = user;
    if (g_nDevice) SDL_UnlockAudioDevice(g_nDevice);
}
