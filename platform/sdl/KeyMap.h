#pragma once
#include <SDL2/SDL_keyboard.h>

// The platform's own key tables (the public ones are in KeyCodes.h). Not for use outside platform/.

// DirectInput scan code of an SDL scancode; 0 when the key has none.
int DikFromScancode(SDL_Scancode scancode);
// SDL scancode of a DirectInput scan code; SDL_SCANCODE_UNKNOWN when none maps to it.
SDL_Scancode ScancodeFromDik(int dik);
// Windows virtual-key code of a key press: the layout's key (letters, digits) where it has one,
// else the key's position; 0 when there is no such code.
int VirtualKeyFromKey(SDL_Keycode keycode, SDL_Scancode scancode);
