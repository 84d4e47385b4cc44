/*
 * Holds one lazily built hook table; a reset replaces it, so earlier references dangle.
 */
#include "ShellHooks.h"

#include <memory>

namespace {
std::unique_ptr<CWShellHooks> g_pHooks;
}

CWShellHooks& ShellHooks() {
    if (!g_pHooks) g_pHooks = std::make_unique<CWShellHooks>();
    return *g_pHooks;
}

void ResetShellHooks() {
    g_pHooks = std::make_unique<CWShellHooks>();
}
