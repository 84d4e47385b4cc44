/*
 * Reads keyframe files and samples them. ParseJxa checks the counts and channel numbers once, so
 * the samplers can index the values without checks of their own. A caller turns a frame position
 * into two keys and a weight with JxaKeys, then passes these to JxaTranslation and JxaRotation.
 */
#include "Jxa.h"

#include "AnimMath.h"
#include "ByteReader.h"
#include "RenderFile.h"

#include <cmath>
#include <cstring>

EJxaRead ParseJxa(const uint8_t* data, size_t size, CWJxaData& out) {
    out = CWJxaData();
    CWByteReader r(data, size);
    char magic[9];
    if (!r.ReadBytes(magic, sizeof magic) || std::memcmp(magic, kJxaMagic, sizeof magic) != 0)
        return EJxaRead::BadMagic;
    const int32_t n = r.I32();
    // Bounding n by the bytes left, at 76 per track, keeps a damaged count from asking for a huge
    // allocation.
    if (!r.Ok() || n < 0 || size_t(n) > r.Remaining() / kJxaTrackBytes) return EJxaRead::Damaged;
    // Filled apart from out, which stays empty on every early return below.
    CWJxaData d;
    d.tracks.resize(size_t(n));
    for (CWJxaTrack& t : d.tracks) {
        r.Skip(44);
        t.nBone = r.I32();
        r.Skip(4);
        for (int32_t& c : t.nChannel)
            c = r.I32();
    }
    d.nChannels = r.I32();
    d.nFrames = r.I32();
    d.fFrameTime = r.F32();
    if (!r.Ok() || d.nChannels < 0 || d.nFrames < 1 || !std::isfinite(d.fFrameTime) || d.fFrameTime <= 0)
        return EJxaRead::Damaged;
    // Both counts are below 2^31, so the 64-bit product cannot overflow.
    const uint64_t count = uint64_t(d.nFrames) * uint64_t(d.nChannels);
    if (count > r.Remaining() / 4) return EJxaRead::Damaged;
    d.values.resize(size_t(count));
    for (float& v : d.values)
        v = r.F32();
    if (!r.Ok()) return EJxaRead::Damaged;
    // After this a channel is either -1 or a valid column, which is what Value relies on.
    for (CWJxaTrack& t : d.tracks)
        for (int32_t& c : t.nChannel)
            if (c < 0 || c >= d.nChannels) c = -1;
    out = std::move(d);
    return EJxaRead::Ok;
}

EJxaRead ReadJxaFile(const char* name, CWJxaData& out) {
    out = CWJxaData();
    std::vector<uint8_t> bytes;
    if (!name || ReadRenderFile(name, bytes) == ERenderFileRead::NotFound) return EJxaRead::NotFound;
    return ParseJxa(bytes.data(), bytes.size(), out);
}

CWJxaKeys JxaKeys(const CWJxaData& data, float framePos) {
    CWJxaKeys keys;
    if (data.nFrames < 2) return keys;
    // Written as a negation so that NaN also lands on the first key.
    if (!(framePos > 0)) {
        keys.k1 = 1;
        return keys;
    }
    const float last = float(data.nFrames - 1);
    if (framePos >= last) {
        keys.k0 = keys.k1 = data.nFrames - 1;
        return keys;
    }
    // With 10 frames, position 3.25 gives keys 3 and 4 and weight 0.25; from 9 on, both keys are
    // 9.
    const float k = std::floor(framePos);
    keys.k0 = int32_t(k);
    if (keys.k0 > data.nFrames - 2) keys.k0 = data.nFrames - 2;
    keys.k1 = keys.k0 + 1;
    keys.f = framePos - float(keys.k0);
    if (keys.f > 1) keys.f = 1;
    return keys;
}

vec3_t JxaTranslation(const CWJxaData& data, const CWJxaTrack& track, const CWJxaKeys& keys, int* mask) {
    float v[3] = {0, 0, 0};
    int m = 0;
    for (int i = 0; i < 3; ++i) {
        const int32_t c = track.nChannel[i];
        if (c < 0) continue;
        v[i] = (1 - keys.f) * data.Value(keys.k0, c) + keys.f * data.Value(keys.k1, c);
        // The mask tells a missing channel from one whose value is 0: x and z alone give 5.
        m |= 1 << i;
    }
    if (mask) *mask = m;
    return vec3_t(v[0], v[1], v[2]);
}

quat_t JxaRotation(const CWJxaData& data, const CWJxaTrack& track, const CWJxaKeys& keys) {
    float a[3], b[3];
    for (int i = 0; i < 3; ++i) {
        const int32_t c = track.nChannel[3 + i];
        a[i] = c < 0 ? 0 : data.Value(keys.k0, c);
        b[i] = c < 0 ? 0 : data.Value(keys.k1, c);
    }
    // QuatSlerp's t weighs its first rotation, hence 1 - f. Going through quaternions, a turn from
    // 350 to 10 degrees passes through 0, not back through 180.
    return QuatSlerp(1 - keys.f, QuatFromEulerDeg(a[0], a[1], a[2]), QuatFromEulerDeg(b[0], b[1], b[2]));
}
