#pragma once
// What the controllers take from the running scene: the queue they post to and the dynamic objects
// the manual control collides with. Kept in one place so the controllers name the scene nowhere else.
#include "CWArray.h"

#include <cstdint>

class CWBoneObject;
class GAME_OBJECT;

// Posts message id to target (lparam, rparam, the rest 0); nothing when the target is null or dead,
// so a message never falls back to a lookup by name. True when queued.
bool PostControllerMessage(const CWBoneObject* target, int32_t id, int32_t lparam, int32_t rparam);
const CWArray<GAME_OBJECT*>& ControllerDynamicObjects();
// The scene's cursor type (SCENE.GetCursorType / SetCursorType) and the game speed.
int32_t ControllerCursorType();
void SetControllerCursorType(int32_t type);
void SetControllerGameSpeed(float speed);
