#pragma once

// The keyboard codes the game sees: DirectInput scan codes index the polled key array, Windows
// virtual-key codes go with key-down events. The platform knows neither, so both are tables of our
// own (platform/sdl/KeyMap.h maps them to the platform's keys).

// DirectInput scan code of a name such as "DIK_ESCAPE"; -1 for an unknown name.
int DikFromName(const char* name);
