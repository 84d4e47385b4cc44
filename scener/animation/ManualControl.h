#pragma once
#include "AniLink.h"
#include "DirectInput.h"
#include "Vector.h"

// Steers bone 0 of its owner with the arrow keys (and the mouse while the right button is held),
// slides along the first occluder of every dynamic object and falls toward -z onto them, never
// below z = -7.
class CWManualControl : public ANILINK {
  public:
    // The slide gives up after this many bends in one frame (a corner can bounce it for ever).
    static constexpr int kMaxSlides = 8;

    CWManualControl(CWBoneObject* pOwner, const CWInputCells& input);
    ~CWManualControl() override;
    void Animate(int32_t time) override;

  private:
    // The nearest contact along dir over every dynamic object's first occluder; false when none is
    // nearer than length.
    static bool Sweep(const vec3_t& p, const vec3_t& dir, float length, float& best, float* rest,
                      vec3_t* slide);

    const CWInputCells& m_Input;
};

template <> struct scProxyTraits<CWManualControl> { static const scProxyClass* Class(); };
