#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Scene events (the values scripts see).
enum : int32_t {
    EM_COLLISION = 1,
    EM_MOUSEOVER = 2,
    EM_CREATE = 3,
    EM_DESTROY = 4,
    EM_TIME = 5,
    EM_LMOUSEDOWN = 6,
    EM_RESUME = 7,
    EM_LBUTTONDOWN = 8,
    EM_LBUTTONUP = 9,
    EM_SETFOCUS = 10,
    EM_KILLFOCUS = 11,
    EM_NOTIFY = 12,
    // Handled by the scene itself; only the engine posts it.
    EM_LOAD_SCENE = 2048,
};

// Ids with this bit never reach a script.
constexpr int32_t kEngineMessageBit = 0x800;

// Cursor types.
enum : int32_t {
    CUR_DISABLE = -1,
    CUR_ARROW = 0,
    CUR_USE = 1,
    CUR_LOOK = 2,
    CUR_TAKE = 3,
    CUR_TALK = 4,
    CUR_NEW_LOC = 5,
    CUR_WALK = 6,
    CUR_RED_ARROW = 7,
};

// A scene message exactly as scripts lay it out (72 bytes, copied whole). p_target is the script
// pointer of the target object (its proxy); the target name is used only while it is 0.
struct message {
    char targetname[32];
    uint32_t p_target;
    int32_t message_id;
    int32_t lparam;
    int32_t rparam;
    int32_t i[6];
};
static_assert(sizeof(message) == 72 && std::is_standard_layout_v<message> &&
              std::is_trivially_copyable_v<message>);
static_assert(offsetof(message, p_target) == 32 && offsetof(message, message_id) == 36 &&
              offsetof(message, lparam) == 40 && offsetof(message, rparam) == 44 &&
              offsetof(message, i) == 48);
