#pragma once
#include <SDL2/SDL_keyboard.h>

// The keyboard codes the game sees: DirectInput scan codes index the polled key array, Windows
// virtual-key codes go with key-down events. SDL knows neither, so both are tables of our own.

// DirectInput scan code of an SDL scancode; 0 when the key has none.
int DikFromScancode(SDL_Scancode scancode);
// SDL scancode of a DirectInput scan code; SDL_SCANCODE_UNKNOWN when none maps to it.
SDL_Scancode ScancodeFromDik(int dik);
// DirectInput scan code of a name such as "DIK_ESCAPE"; -1 for an unknown name.
int DikFromName(const char* name);
// Windows virtual-key code of a key press: the layout's key (letters, digits) where it has one,
// else the key's position; 0 when there is no such code.
int VirtualKeyFromKey(SDL_Keycode keycode, SDL_Scancode scancode);
