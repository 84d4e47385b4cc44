#pragma once
// Keyframe animation files: per-bone tracks of translation and Euler channels at a fixed frame time.
// One reader and one key sampler serve the keyframe player and the animation cache.
#include "Bone.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr char kJxaMagic[9] = {'J', 'X', 'A', '!', '_', '1', '.', '0', 0};
constexpr size_t kJxaTrackBytes = 76;

// The parts of a track record the engine reads. Channels: tx, ty, tz, rx, ry, rz; -1 for none
// (a channel outside 0 .. C - 1 in the file reads as -1).
struct CWJxaTrack {
    int32_t nBone = -1;
    int32_t nChannel[6] = {-1, -1, -1, -1, -1, -1};
};

struct CWJxaData {
    int32_t nChannels = 0;
    int32_t nFrames = 0;
    float fFrameTime = 0;
    std::vector<CWJxaTrack> tracks;
    std::vector<float> values; // nFrames x nChannels, frame-major

    float Duration() const { return nFrames > 0 ? float(nFrames - 1) * fFrameTime : 0; }
    float Value(int32_t frame, int32_t channel) const {
        return values[size_t(frame) * size_t(nChannels) + size_t(channel)];
    }
};

enum class EJxaRead { Ok, NotFound, BadMagic, Damaged };

// Parses a whole file held in memory. Refused (Damaged): negative counts, no frames, a frame time
// that is not a positive finite number, and data shorter than the counts say. out is left empty
// unless the result is Ok.
EJxaRead ParseJxa(const uint8_t* data, size_t size, CWJxaData& out);
// Reads the file through the resource locations.
EJxaRead ReadJxaFile(const char* name, CWJxaData& out);

// The two keys around a fractional frame position and the weight of the second; the keys stay
// inside the frames whatever the position.
struct CWJxaKeys {
    int32_t k0 = 0, k1 = 0;
    float f = 0;
};
CWJxaKeys JxaKeys(const CWJxaData& data, float framePos);

// The interpolated translation of a track; a channel that is -1 gives 0 and leaves its bit
// (1 x, 2 y, 4 z) out of mask.
vec3_t JxaTranslation(const CWJxaData& data, const CWJxaTrack& track, const CWJxaKeys& keys,
                      int* mask = nullptr);
// The rotation of a track between the two keys (slerp of their Euler quaternions).
quat_t JxaRotation(const CWJxaData& data, const CWJxaTrack& track, const CWJxaKeys& keys);
