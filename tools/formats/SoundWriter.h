#pragma once
// Sound files for the demo's music and for the tests' fixtures: WAV from integer samples, Ogg
// Vorbis from float samples (libvorbisenc), and the tone synthesis of the sound tool.
#include "ToolFile.h"

#include <string>
#include <vector>

// The fields of a PCM WAV file; the defaults describe plain 16-bit stereo at 44100 Hz.
struct ToolWavFormat {
    uint16_t nFormatTag = 1;
    uint16_t nChannels = 2;
    uint32_t nRate = 44100;
    uint16_t nBits = 16;
};

// A RIFF/WAVE file with a 16-byte fmt chunk and one data chunk holding `data` as given.
ToolBytes MakeWav(const ToolWavFormat& format, const ToolBytes& data);
// Interleaved signed 16-bit samples as little-endian bytes.
ToolBytes PcmBytes16(const std::vector<int16_t>& samples);

// Interleaved samples in -1..1 as an Ogg Vorbis file at the given quality (-0.1..1). The output is
// the same for the same input. False with a reason when the encoder refuses.
bool EncodeOggVorbis(const std::vector<float>& samples, int channels, int rate, float quality, ToolBytes& out,
                     std::string& error);

// A tune from text, one command a line ('#' starts a comment):
//   rate HZ           sample rate (default 22050)
//   tempo BPM         beats per minute (default 120)
//   volume V          0..1 (default 0.5)
//   note NAME BEATS   a sine tone, NAME as C4, F#3, Bb5 (A4 = 440 Hz), with a short fade in and out
//   rest BEATS        silence
// Mono samples in -1..1; false with the line that does not read.
bool SynthesizeTune(const std::string& text, std::vector<float>& samples, int& rate, std::string& error);
