#include "DirectInput.h"

#include <cstring>

namespace {

struct InputState {
    uint8_t keys[256];
    int32_t nMouseX, nMouseY, nLButton, nRButton, nMButton;
    // A press since the last poll, kept after its release so that the next poll still sees it.
    bool bLPressed, bRPressed;
};

// The layer's own cells, used until the script host installs its own.
InputState g_Storage;
// What the devices report: keys and buttons held, motion since the last poll.
InputState g_Pending;
CWInputCells g_Cells;
bool g_bInputReady = false;

CWInputCells OwnCells() {
    CWInputCells c;
    c.pKeys = g_Storage.keys;
    c.pMouseX = &g_Storage.nMouseX;
    c.pMouseY = &g_Storage.nMouseY;
    c.pLButton = &g_Storage.nLButton;
    c.pRButton = &g_Storage.nRButton;
    c.pMButton = &g_Storage.nMButton;
    return c;
}

const CWInputCells& Cells() {
    if (!g_Cells.pKeys) g_Cells = OwnCells();
    return g_Cells;
}

} // namespace

void SetInputCells(const CWInputCells& cells) {
    CWInputCells own = OwnCells();
    g_Cells.pKeys = cells.pKeys ? cells.pKeys : own.pKeys;
    g_Cells.pMouseX = cells.pMouseX ? cells.pMouseX : own.pMouseX;
    g_Cells.pMouseY = cells.pMouseY ? cells.pMouseY : own.pMouseY;
    g_Cells.pLButton = cells.pLButton ? cells.pLButton : own.pLButton;
    g_Cells.pRButton = cells.pRButton ? cells.pRButton : own.pRButton;
    g_Cells.pMButton = cells.pMButton ? cells.pMButton : own.pMButton;
}

const CWInputCells& GetInputCells() {
    return Cells();
}

void InputKey(int dik, bool bDown) {
    if (dik <= 0 || dik > 255) return;
    g_Pending.keys[dik] = bDown ? 0x80 : 0;
}

void InputMouseMotion(int dx, int dy) {
    g_Pending.nMouseX += dx;
    g_Pending.nMouseY += dy;
}

void InputMouseButton(int button, bool bDown) {
    if (button == 0) {
        g_Pending.nLButton = bDown ? 1 : 0;
        g_Pending.bLPressed |= bDown;
    }
    if (button == 1) {
        g_Pending.nRButton = bDown ? 1 : 0;
        g_Pending.bRPressed |= bDown;
    }
}

void InputReset() {
    std::memset(&g_Pending, 0, sizeof g_Pending);
}

bool InitDirectInput() {
    if (g_bInputReady) ReleaseDirectInput();
    // A fresh device reports no motion from before it existed.
    g_Pending.nMouseX = g_Pending.nMouseY = 0;
    g_bInputReady = true;
    return true;
}

void ReleaseDirectInput() {
    g_bInputReady = false;
}

bool IsInputReady() {
    return g_bInputReady;
}

void PollDirectInput() {
    if (!g_bInputReady) return;
    const CWInputCells& c = Cells();
    std::memcpy(c.pKeys, g_Pending.keys, 256);
    *c.pMouseX = g_Pending.nMouseX;
    *c.pMouseY = g_Pending.nMouseY;
    // A click shorter than a frame still shows as pressed once; the poll after shows it released.
    *c.pLButton = g_Pending.nLButton | int32_t(g_Pending.bLPressed);
    *c.pRButton = g_Pending.nRButton | int32_t(g_Pending.bRPressed);
    g_Pending.bLPressed = g_Pending.bRPressed = false;
    g_Pending.nMouseX = g_Pending.nMouseY = 0;
}
