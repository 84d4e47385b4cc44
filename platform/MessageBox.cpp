/*
 * Routes each message to one of three places: an installed handler first, then the log in headless
 * mode, then an SDL box. Handler and mode are process-wide and are looked up at each call.
 */
#include "MessageBox.h"

#include "Log.h"

#include <SDL2/SDL.h>
#include <cstdio>

namespace {
bool g_bHeadless = false;
MessageBoxHandler g_pHandler = nullptr;
} // namespace

void SetHeadlessMode(bool bHeadless) {
    g_bHeadless = bHeadless;
}
bool IsHeadlessMode() {
    return g_bHeadless;
}
void SetMessageBoxHandler(MessageBoxHandler handler) {
    g_pHandler = handler;
}

namespace {

void ShowBox(const char* caption, const char* text, MessageBoxIcon icon, bool bOnStderr) {
    // The handler and the %s formats below thus get a string even when the caller passed null.
    if (!caption) caption = "";
    if (!text) text = "";
    if (g_pHandler) {
        g_pHandler(caption, text);
        return;
    }
    if (g_bHeadless) {
        WriteLogF("%s: %s", caption, text);
        return;
    }
    // With bOnStderr set the caller has already printed the text, so a failed box does not print
    // it twice.
    Uint32 flags = icon == MessageBoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
                   : icon == MessageBoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                     : SDL_MESSAGEBOX_INFORMATION;
    // The box needs no initialised video subsystem; it fails only when there is no display at all.
    if (SDL_ShowSimpleMessageBox(flags, caption, text, nullptr) != 0 && !bOnStderr)
        fprintf(stderr, "%s: %s\n", caption, text);
}

} // namespace

void ShowMessageBox(const char* caption, const char* text, MessageBoxIcon icon) {
    ShowBox(caption, text, icon, false);
}

void ShowFatalMessageBox(const char* caption, const char* text) {
    fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    // The box below can block, so the text is pushed out before it opens.
    fflush(stderr);
    ShowBox(caption, text, MessageBoxIcon::Warning, true);
}
