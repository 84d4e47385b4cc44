#pragma once
#include "Vector.h"

#include <cstdint>

class GAME_OBJECT;
class LINK;
class SCENE;

// The script methods of SCENE that build objects or load the next scene file.

// A one-bone interface object carrying an interface plane: named after the script (every ".scv"
// removed, cut to 31 characters), selectable, its box spanning position .. position + size. With a
// parent it hangs on the parent's bone 0 and is in no list; without one it goes into the interface
// list by depth. It loads its script and gets EM_CREATE.
GAME_OBJECT* SceneCreateIFWindow(SCENE& s, GAME_OBJECT* parent, vec3_t position, vec3_t size,
                                 vec3_t uvposition, vec3_t uvsize, const char* texturename,
                                 const char* scriptname);

// The full-screen window that covers the screen while the next location loads; its script
// deletes it.
GAME_OBJECT* CreateLoadingCover(SCENE& s);

// Covers the screen, turns the cursor off and queues the load of the file for the next scene pass.
// The load only adds objects: whatever was not deleted before stays.
bool SceneLoad(SCENE& s, const char* name);

// Builds the engine's built-in object template (a fire of two particle emitters) through the
// object factory into list target (0 static, 1 dynamic, 2 interface, other: none); the text is
// only logged.
GAME_OBJECT* SceneCreateObjectByString(SCENE& s, const char* objectstring, int32_t target);

// A one-bone interface object at (x, y, -30) of size dx x dy carrying a text window: the string
// table's text for the key text in the font fontname, laid out. Named after the script and
// selectable only with one; hung on the parent like an interface window. It gets no EM_CREATE.
GAME_OBJECT* CreateTextWindowObject(SCENE& s, GAME_OBJECT* parent, const char* text, int32_t x, int32_t y,
                                    int32_t dx, int32_t dy, int32_t charsize, int32_t align,
                                    const char* scriptname, const char* fontname);
// CreateTextWindowObject with the font "font".
LINK* SceneCreateTextWindow(SCENE& s, GAME_OBJECT* parent, const char* text, int32_t x, int32_t y, int32_t dx,
                            int32_t dy, int32_t charsize, int32_t align, const char* scriptname);
// The string table has no numbered texts: always null.
LINK* SceneCreateTextWindowi(SCENE& s, int32_t textid, int32_t x, int32_t y, int32_t dx, int32_t dy,
                             int32_t charsize, int32_t align, const char* scriptname);
// A one-bone interface object (no name, selectable, in the interface list by depth) carrying a
// video plane of the whole box, opened; it gets EM_CREATE.
LINK* SceneCreateAviWindow(SCENE& s, vec3_t position, vec3_t size, vec3_t uvposition, vec3_t uvsize,
                           bool b_keying, const char* aviname, const char* scriptname);
