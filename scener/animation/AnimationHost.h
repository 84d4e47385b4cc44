#pragma once
#include "Jxa.h"
#include "ResourceCache.h"

// One cached animation: the file's data with the root track made relative to the first frame, and
// how far the root travels in one play.
struct CWAnimation : CWResource {
    CWJxaData data;
    vec3_t stride;

    void FreeData() {
        data = CWJxaData();
        stride = vec3_t();
    }
    // Every frame's root translation minus frame 0's; the stride is the last frame's, made positive.
    void MakeRootRelative();
};

// The animation cache (anim_host) shared by the blend controllers.
class CWAnimationHost {
  public:
    CWAnimationHost() = default;
    CWAnimationHost(const CWAnimationHost&) = delete;
    CWAnimationHost& operator=(const CWAnimationHost&) = delete;

    // The record of the file, loaded on a miss; -1 when it cannot be loaded (an empty name included).
    int LoadElement(const char* fileName, int priority);
    CWAnimation* GetAt(int index) { return m_Cache.GetAt(index); }
    void Release(int index) { m_Cache.Release(index); }
    // Frees every record. Indices handed out before stay stale: holders compare the generation.
    void RemoveAll();
    int32_t GetCount() const { return m_Cache.m_nCount; }
    uint32_t Generation() const { return m_nGeneration; }

  private:
    CWResourceCache<CWAnimation> m_Cache{5};
    uint32_t m_nGeneration = 1;
};
