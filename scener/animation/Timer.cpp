/*
 * Posts EM_TIME to the owner whenever the scene time reaches the due time, and counts the
 * remaining ticks down. Create attaches the timer to its owner, whose animation chain then calls
 * Animate.
 */
#include "Timer.h"

#include "BoneObject.h"
#include "ControllerScene.h"
#include "Message.h"
#include "Scene.h"

#include <algorithm>

namespace {

const scProxyClass kTimerClass = {"CWTimer", scProxyTraits<ANILINK>::Class(),
                                  &scProxyUpcast<CWTimer, ANILINK>};

// Scene times stay in int32; a due time past the end of the clock never comes.
int32_t AddTime(int32_t time, int32_t delta) {
    // The sum is formed in 64 bits and clamped, since an int32 overflow would make a far due time
    // look long past.
    return int32_t(std::clamp<int64_t>(int64_t(time) + delta, INT32_MIN, INT32_MAX));
}

} // namespace

const scProxyClass* scProxyTraits<CWTimer>::Class() {
    return &kTimerClass;
}

CWTimer::CWTimer(CWBoneObject* pOwner, int32_t dueTime, int32_t period, int32_t repeat)
    : ANILINK(pOwner, NoProxy{}), m_nDueTime(dueTime), m_nPeriod(period), m_nRepeat(repeat) {
    MakeProxy(this);
    // Has to follow MakeProxy, which supplies the handle.
    m_nUserValue = int32_t(GetProxy());
}

CWTimer::~CWTimer() {
    Retire();
}

void CWTimer::Animate(int32_t time) {
    if (time < m_nDueTime) {
        ANILINK::Animate(time);
        return;
    }
    // Removal waits for the next due time after the last tick: a repeat of 2 posts twice and the
    // timer goes one period later. A count of 0 from the start posts nothing.
    if (m_nRepeat == 0) {
        ANILINK::Animate(time);
        Delete();
        return;
    }
    if (m_nRepeat > 0) --m_nRepeat;
    m_nDueTime = AddTime(time, m_nPeriod);
    PostControllerMessage(m_pOwner, EM_TIME, 0, m_nUserValue);
    ANILINK::Animate(time);
}

int32_t CWTimer::Create(CWBoneObject* pOwner, int32_t interv, int32_t repeatcount) {
    if (!pOwner) return 0;
    auto* t = new CWTimer(pOwner, AddTime(g_nSceneTime, interv), interv, repeatcount);
    pOwner->AttachAnimation(t);
    return t->m_nUserValue;
}
