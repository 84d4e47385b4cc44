/*
 * Builds a fixed list of two modes that share the desktop's refresh rate, and holds SDL's video
 * subsystem up so that the rate can be read.
 */
#include "DisplayModes.h"

#include "Log.h"

#include <SDL2/SDL.h>

namespace {

int DesktopRefreshRate() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
    return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
}

} // namespace

std::vector<CWDisplayMode> EnumDisplayModes() {
    int rate = DesktopRefreshRate();
    std::vector<CWDisplayMode> modes(2);
    modes[0] = {0, 800, 600, 32, rate};
    modes[1] = {1, 1024, 768, 32, rate};
    return modes;
}

bool GetDisplayModeByNumber(int number, CWDisplayMode& out) {
    std::vector<CWDisplayMode> modes = EnumDisplayModes();
    // Numbers 0 and 1 pass, -1 and 2 fail; out is left untouched on failure.
    if (number < 0 || size_t(number) >= modes.size()) return false;
    out = modes[size_t(number)];
    return true;
}

CWDisplayVideo::CWDisplayVideo() {
    m_bUp = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!m_bUp) WriteLogF("Video init failed: %s", SDL_GetError());
}

CWDisplayVideo::~CWDisplayVideo() {
    // SDL counts subsystem inits, so only a successful one is undone here.
    if (m_bUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
