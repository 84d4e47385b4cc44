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

// The tune text, one command a line ('#' starts a comment), as the sound tool's help shows it.
extern const char* const kTuneTextHelp;
// Mono samples in -1..1 from a tune text; false with "line N: text" for the first bad line.
bool SynthesizeTune(const std::string& text, std::vector<float>& samples, int& rate, std::string& error);
