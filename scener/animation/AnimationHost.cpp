/*
 * Loads animation files through a cache and shifts the root track so that its translation starts
 * at 0 on each axis it has. LoadElement does this as a record is read; RemoveAll empties the cache
 * and raises the generation that holders compare.
 */
#include "AnimationHost.h"

#include <cmath>

void CWAnimation::MakeRootRelative() {
    stride = vec3_t();
    if (data.tracks.empty() || data.nFrames < 1) return;
    const CWJxaTrack& root = data.tracks[0];
    float s[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const int32_t c = root.nChannel[i];
        if (c < 0) continue;
        const float first = data.Value(0, c);
        // first is a copy, so frame 0 can change inside the loop too. Channel values 2, 5, 9
        // become 0, 3, 7, and the stride is 7.
        for (int32_t f = data.nFrames - 1; f >= 0; --f)
            data.values[size_t(f) * size_t(data.nChannels) + size_t(c)] -= first;
        s[i] = std::fabs(data.Value(data.nFrames - 1, c));
    }
    stride = vec3_t(s[0], s[1], s[2]);
}

int CWAnimationHost::LoadElement(const char* fileName, int priority) {
    return m_Cache.GetOrLoad(fileName, priority, [](CWAnimation& record, const CWString& name) {
        if (name.IsEmpty() || ResourceKey(name.c_str()).IsEmpty()) return false;
        switch (ReadJxaFile(name.c_str(), record.data)) {
        case EJxaRead::Ok:
            record.MakeRootRelative();
            return true;
        case EJxaRead::NotFound:
            WriteLog("ERROR: CAN'T FIND FILE!");
            return false;
        case EJxaRead::Damaged:
            WriteLogF("anim_host: the animation file %s is damaged", name.c_str());
            return false;
        case EJxaRead::BadMagic:
            // A wrong magic fails without a log line.
            break;
        }
        return false;
    });
}

void CWAnimationHost::RemoveAll() {
    m_Cache.Clear();
    ++m_nGeneration;
}
