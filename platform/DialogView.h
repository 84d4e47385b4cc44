#pragma once
#include "Dialog.h"

#include <functional>

// Shows a CWDialog in a window of its own and runs it until the procedure ends it.
//
// The dialog first receives InitDialog; when that ends it, no window is made. Otherwise a window
// of the template's size, centred on the screen, draws the controls (Dear ImGui over OpenGL, the
// DejaVu Sans font with the Cyrillic letters). Closing the window or pressing Esc is Cancel, Enter
// presses the default push button.

struct CWDialogViewOptions {
    // Tests drive the dialog: beforeFrame runs after the window's input is taken and before the
    // controls are laid out (so it may set the GUI's input state), afterFrame once a frame is drawn
    // and before it is shown (so it may read the pixels). While either is set the loop never waits
    // for events.
    std::function<void(int frame)> beforeFrame;
    std::function<void(int frame)> afterFrame;
};

// Dialog units to window pixels.
constexpr int kDialogUnitX = 2;
constexpr int kDialogUnitY = 2;

struct CWPixelRect {
    int x = 0, y = 0, w = 0, h = 0;
};
// The window rectangle of a control, in pixels from the window's top-left corner.
CWPixelRect DialogControlRect(const CWControlTemplate& c);

// The dialog's result; -1 when its window cannot be made (with a log text).
int RunModalDialog(CWDialog& dialog, const CWDialogViewOptions& options = {});
