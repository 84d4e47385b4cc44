/*
 * Sets the message-box mode and, when headless, the environment variables from which SDL picks its
 * drivers.
 */
#include "Platform.h"

#include "MessageBox.h"

#include <SDL2/SDL.h>
#include <cstdlib>

void UsePlatformMode(bool bHeadless) {
    SetHeadlessMode(bHeadless);
    if (bHeadless) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
}

void QuitPlatform() {
    SDL_Quit();
}
