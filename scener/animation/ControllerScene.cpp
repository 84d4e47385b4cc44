/*
 * Passes the controllers' requests on to the running scene; posting a message is the one that
 * checks its input first.
 */
#include "ControllerScene.h"

#include "BoneObject.h"
#include "Message.h"
#include "Scene.h"

#include <cstring>

bool PostControllerMessage(const CWBoneObject* target, int32_t id, int32_t lparam, int32_t rparam) {
    // The message carries the target's proxy, so an object without one cannot be addressed.
    if (!target || target->IsRetired() || !target->GetProxy()) return false;
    message m;
    std::memset(&m, 0, sizeof m);
    m.p_target = target->GetProxy();
    m.message_id = id;
    m.lparam = lparam;
    m.rparam = rparam;
    return scene().PostMessage(m);
}

const CWArray<GAME_OBJECT*>& ControllerDynamicObjects() {
    return scene().m_DynamicObjects;
}

int32_t ControllerCursorType() {
    return scene().GetCursorType();
}

void SetControllerCursorType(int32_t type) {
    scene().SetCursorType(type);
}

void SetControllerGameSpeed(float speed) {
    GameSpeed(speed);
}
