/*
 * Defines the shell's globals, starting active, without a window and with zero sizes.
 */
#include "Shell.h"

bool g_bActive = true;
CWGameWindow* g_pGameWindow = nullptr;
CWRect g_rcClient;
int g_nScreenWidth = 0, g_nScreenHeight = 0;
int g_nDisplayMode = 0;
bool g_bUseDirectSound = false;
bool g_bNoContext = false;
