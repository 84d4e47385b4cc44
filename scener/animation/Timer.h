#pragma once
#include "AniLink.h"

// Posts EM_TIME to its owner every period; the next tick is due one period after the frame that
// fired, so a long frame gives one tick. rparam of every tick is the timer's handle (its proxy).
class CWTimer : public ANILINK {
  public:
    CWTimer(CWBoneObject* pOwner, int32_t dueTime, int32_t period, int32_t repeat);
    ~CWTimer() override;
    void Animate(int32_t time) override;

    // GAME_OBJECT.CreateTimer: a timer due interv after the current scene time, attached to owner;
    // its handle, 0 without an owner.
    static int32_t Create(CWBoneObject* pOwner, int32_t interv, int32_t repeatcount);

    int32_t m_nDueTime;
    int32_t m_nPeriod;
    int32_t m_nRepeat; // ticks still to post; negative: never runs out
    int32_t m_nUserValue = 0;
};

template <> struct scProxyTraits<CWTimer> { static const scProxyClass* Class(); };
