/*
 * Fills the shell's picker hooks with lambdas that call picker() when they run, so installing them
 * does not touch the picker.
 */
#include "PickerHooks.h"

#include "Picker.h"
#include "ShellHooks.h"

void InstallPickerHooks() {
    CWShellHooks& h = ShellHooks();
    h.setPickerClient = [](const CWRect& rc) {
        picker().SetClientRect(CWClientRect{rc.left, rc.top, rc.right, rc.bottom});
    };
    h.setPickerMouse = [](int x, int y) { picker().SetMouse(x, y); };
    h.onKey = [](int vk) { picker().OnKey(vk); };
    h.processMouse = [] { picker().ProcessMouse(); };
}
