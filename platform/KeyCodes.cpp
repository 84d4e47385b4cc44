/*
 * Translates between DirectInput scan codes, SDL scancodes and Windows virtual-key codes. Two
 * constant tables hold the pairs, and the functions search them from the top without keeping any
 * state, so they can be called in any order. g_DikTable serves both directions between SDL and
 * DirectInput as well as the lookup by name, so a changed row affects all three. Virtual-key codes
 * go one way only: VirtualKeyFromKey looks first at what the layout puts on the key, then at where
 * the key sits, and searches g_VkTable last.
 */
#include "KeyCodes.h"
#include "sdl/KeyMap.h"

#include <cstring>

namespace {

// One row ties a name, a scan code and an SDL key together. The lookups return the first row that
// matches, so a value repeated further down would be hidden from the search on that field.
struct DikEntry {
    const char* pszName;
    // Runs from 0x01 to 0xDF with gaps. No row holds 0, which leaves 0 free to mean "no key" in
    // DikFromScancode.
    int nDik;
    // SDL_SCANCODE_UNKNOWN marks a row without an SDL key, such as DIK_AT: its name still gives
    // 0x91, but no SDL scancode leads to that code.
    SDL_Scancode scancode;
};

// The keyboard scan codes in the order of the script header, each with its SDL key.
const DikEntry g_DikTable[] = {
    {"DIK_ESCAPE", 0x01, SDL_SCANCODE_ESCAPE},
    {"DIK_1", 0x02, SDL_SCANCODE_1},
    {"DIK_2", 0x03, SDL_SCANCODE_2},
    {"DIK_3", 0x04, SDL_SCANCODE_3},
    {"DIK_4", 0x05, SDL_SCANCODE_4},
    {"DIK_5", 0x06, SDL_SCANCODE_5},
    {"DIK_6", 0x07, SDL_SCANCODE_6},
    {"DIK_7", 0x08, SDL_SCANCODE_7},
    {"DIK_8", 0x09, SDL_SCANCODE_8},
    {"DIK_9", 0x0A, SDL_SCANCODE_9},
    {"DIK_0", 0x0B, SDL_SCANCODE_0},
    {"DIK_MINUS", 0x0C, SDL_SCANCODE_MINUS},
    {"DIK_EQUALS", 0x0D, SDL_SCANCODE_EQUALS},
    {"DIK_BACK", 0x0E, SDL_SCANCODE_BACKSPACE},
    {"DIK_TAB", 0x0F, SDL_SCANCODE_TAB},
    {"DIK_Q", 0x10, SDL_SCANCODE_Q},
    {"DIK_W", 0x11, SDL_SCANCODE_W},
    {"DIK_E", 0x12, SDL_SCANCODE_E},
    {"DIK_R", 0x13, SDL_SCANCODE_R},
    {"DIK_T", 0x14, SDL_SCANCODE_T},
    {"DIK_Y", 0x15, SDL_SCANCODE_Y},
    {"DIK_U", 0x16, SDL_SCANCODE_U},
    {"DIK_I", 0x17, SDL_SCANCODE_I},
    {"DIK_O", 0x18, SDL_SCANCODE_O},
    {"DIK_P", 0x19, SDL_SCANCODE_P},
    {"DIK_LBRACKET", 0x1A, SDL_SCANCODE_LEFTBRACKET},
    {"DIK_RBRACKET", 0x1B, SDL_SCANCODE_RIGHTBRACKET},
    {"DIK_RETURN", 0x1C, SDL_SCANCODE_RETURN},
    {"DIK_LCONTROL", 0x1D, SDL_SCANCODE_LCTRL},
    {"DIK_A", 0x1E, SDL_SCANCODE_A},
    {"DIK_S", 0x1F, SDL_SCANCODE_S},
    {"DIK_D", 0x20, SDL_SCANCODE_D},
    {"DIK_F", 0x21, SDL_SCANCODE_F},
    {"DIK_G", 0x22, SDL_SCANCODE_G},
    {"DIK_H", 0x23, SDL_SCANCODE_H},
    {"DIK_J", 0x24, SDL_SCANCODE_J},
    {"DIK_K", 0x25, SDL_SCANCODE_K},
    {"DIK_L", 0x26, SDL_SCANCODE_L},
    {"DIK_SEMICOLON", 0x27, SDL_SCANCODE_SEMICOLON},
    {"DIK_APOSTROPHE", 0x28, SDL_SCANCODE_APOSTROPHE},
    {"DIK_GRAVE", 0x29, SDL_SCANCODE_GRAVE},
    {"DIK_LSHIFT", 0x2A, SDL_SCANCODE_LSHIFT},
    {"DIK_BACKSLASH", 0x2B, SDL_SCANCODE_BACKSLASH},
    {"DIK_Z", 0x2C, SDL_SCANCODE_Z},
    {"DIK_X", 0x2D, SDL_SCANCODE_X},
    {"DIK_C", 0x2E, SDL_SCANCODE_C},
    {"DIK_V", 0x2F, SDL_SCANCODE_V},
    {"DIK_B", 0x30, SDL_SCANCODE_B},
    {"DIK_N", 0x31, SDL_SCANCODE_N},
    {"DIK_M", 0x32, SDL_SCANCODE_M},
    {"DIK_COMMA", 0x33, SDL_SCANCODE_COMMA},
    {"DIK_PERIOD", 0x34, SDL_SCANCODE_PERIOD},
    {"DIK_SLASH", 0x35, SDL_SCANCODE_SLASH},
    {"DIK_RSHIFT", 0x36, SDL_SCANCODE_RSHIFT},
    {"DIK_MULTIPLY", 0x37, SDL_SCANCODE_KP_MULTIPLY},
    {"DIK_LMENU", 0x38, SDL_SCANCODE_LALT},
    {"DIK_SPACE", 0x39, SDL_SCANCODE_SPACE},
    {"DIK_CAPITAL", 0x3A, SDL_SCANCODE_CAPSLOCK},
    {"DIK_F1", 0x3B, SDL_SCANCODE_F1},
    {"DIK_F2", 0x3C, SDL_SCANCODE_F2},
    {"DIK_F3", 0x3D, SDL_SCANCODE_F3},
    {"DIK_F4", 0x3E, SDL_SCANCODE_F4},
    {"DIK_F5", 0x3F, SDL_SCANCODE_F5},
    {"DIK_F6", 0x40, SDL_SCANCODE_F6},
    {"DIK_F7", 0x41, SDL_SCANCODE_F7},
    {"DIK_F8", 0x42, SDL_SCANCODE_F8},
    {"DIK_F9", 0x43, SDL_SCANCODE_F9},
    {"DIK_F10", 0x44, SDL_SCANCODE_F10},
    {"DIK_NUMLOCK", 0x45, SDL_SCANCODE_NUMLOCKCLEAR},
    {"DIK_SCROLL", 0x46, SDL_SCANCODE_SCROLLLOCK},
    {"DIK_NUMPAD7", 0x47, SDL_SCANCODE_KP_7},
    {"DIK_NUMPAD8", 0x48, SDL_SCANCODE_KP_8},
    {"DIK_NUMPAD9", 0x49, SDL_SCANCODE_KP_9},
    {"DIK_SUBTRACT", 0x4A, SDL_SCANCODE_KP_MINUS},
    {"DIK_NUMPAD4", 0x4B, SDL_SCANCODE_KP_4},
    {"DIK_NUMPAD5", 0x4C, SDL_SCANCODE_KP_5},
    {"DIK_NUMPAD6", 0x4D, SDL_SCANCODE_KP_6},
    {"DIK_ADD", 0x4E, SDL_SCANCODE_KP_PLUS},
    {"DIK_NUMPAD1", 0x4F, SDL_SCANCODE_KP_1},
    {"DIK_NUMPAD2", 0x50, SDL_SCANCODE_KP_2},
    {"DIK_NUMPAD3", 0x51, SDL_SCANCODE_KP_3},
    {"DIK_NUMPAD0", 0x52, SDL_SCANCODE_KP_0},
    {"DIK_DECIMAL", 0x53, SDL_SCANCODE_KP_PERIOD},
    {"DIK_F11", 0x57, SDL_SCANCODE_F11},
    {"DIK_F12", 0x58, SDL_SCANCODE_F12},
    {"DIK_F13", 0x64, SDL_SCANCODE_F13},
    {"DIK_F14", 0x65, SDL_SCANCODE_F14},
    {"DIK_F15", 0x66, SDL_SCANCODE_F15},
    {"DIK_KANA", 0x70, SDL_SCANCODE_INTERNATIONAL2},
    {"DIK_CONVERT", 0x79, SDL_SCANCODE_INTERNATIONAL4},
    {"DIK_NOCONVERT", 0x7B, SDL_SCANCODE_INTERNATIONAL5},
    {"DIK_YEN", 0x7D, SDL_SCANCODE_INTERNATIONAL3},
    {"DIK_NUMPADEQUALS", 0x8D, SDL_SCANCODE_KP_EQUALS},
    {"DIK_CIRCUMFLEX", 0x90, SDL_SCANCODE_UNKNOWN},
    {"DIK_AT", 0x91, SDL_SCANCODE_UNKNOWN},
    {"DIK_COLON", 0x92, SDL_SCANCODE_UNKNOWN},
    {"DIK_UNDERLINE", 0x93, SDL_SCANCODE_UNKNOWN},
    {"DIK_KANJI", 0x94, SDL_SCANCODE_LANG2},
    {"DIK_STOP", 0x95, SDL_SCANCODE_STOP},
    {"DIK_AX", 0x96, SDL_SCANCODE_UNKNOWN},
    {"DIK_UNLABELED", 0x97, SDL_SCANCODE_UNKNOWN},
    {"DIK_NUMPADENTER", 0x9C, SDL_SCANCODE_KP_ENTER},
    {"DIK_RCONTROL", 0x9D, SDL_SCANCODE_RCTRL},
    {"DIK_NUMPADCOMMA", 0xB3, SDL_SCANCODE_KP_COMMA},
    {"DIK_DIVIDE", 0xB5, SDL_SCANCODE_KP_DIVIDE},
    {"DIK_SYSRQ", 0xB7, SDL_SCANCODE_PRINTSCREEN},
    {"DIK_RMENU", 0xB8, SDL_SCANCODE_RALT},
    {"DIK_PAUSE", 0xC5, SDL_SCANCODE_PAUSE},
    {"DIK_HOME", 0xC7, SDL_SCANCODE_HOME},
    {"DIK_UP", 0xC8, SDL_SCANCODE_UP},
    {"DIK_PRIOR", 0xC9, SDL_SCANCODE_PAGEUP},
    {"DIK_LEFT", 0xCB, SDL_SCANCODE_LEFT},
    {"DIK_RIGHT", 0xCD, SDL_SCANCODE_RIGHT},
    {"DIK_END", 0xCF, SDL_SCANCODE_END},
    {"DIK_DOWN", 0xD0, SDL_SCANCODE_DOWN},
    {"DIK_NEXT", 0xD1, SDL_SCANCODE_PAGEDOWN},
    {"DIK_INSERT", 0xD2, SDL_SCANCODE_INSERT},
    {"DIK_DELETE", 0xD3, SDL_SCANCODE_DELETE},
    {"DIK_LWIN", 0xDB, SDL_SCANCODE_LGUI},
    {"DIK_RWIN", 0xDC, SDL_SCANCODE_RGUI},
    {"DIK_APPS", 0xDD, SDL_SCANCODE_APPLICATION},
    {"DIK_POWER", 0xDE, SDL_SCANCODE_POWER},
    {"DIK_SLEEP", 0xDF, SDL_SCANCODE_SLEEP},
};

// Read in one direction only, from scancode to virtual-key code. Several scancodes share a code
// (both Shift keys give 0x10, Return and the keypad's Enter give 0x0D), so a reverse lookup would
// be ambiguous.
struct VkEntry {
    SDL_Scancode scancode;
    int nVk;
};

// Keys whose virtual-key code follows from their position alone.
const VkEntry g_VkTable[] = {
    {SDL_SCANCODE_BACKSPACE, 0x08},   {SDL_SCANCODE_TAB, 0x09},         {SDL_SCANCODE_RETURN, 0x0D},
    {SDL_SCANCODE_KP_ENTER, 0x0D},    {SDL_SCANCODE_LSHIFT, 0x10},      {SDL_SCANCODE_RSHIFT, 0x10},
    {SDL_SCANCODE_LCTRL, 0x11},       {SDL_SCANCODE_RCTRL, 0x11},       {SDL_SCANCODE_LALT, 0x12},
    {SDL_SCANCODE_RALT, 0x12},        {SDL_SCANCODE_PAUSE, 0x13},       {SDL_SCANCODE_CAPSLOCK, 0x14},
    {SDL_SCANCODE_ESCAPE, 0x1B},      {SDL_SCANCODE_SPACE, 0x20},       {SDL_SCANCODE_PAGEUP, 0x21},
    {SDL_SCANCODE_PAGEDOWN, 0x22},    {SDL_SCANCODE_END, 0x23},         {SDL_SCANCODE_HOME, 0x24},
    {SDL_SCANCODE_LEFT, 0x25},        {SDL_SCANCODE_UP, 0x26},          {SDL_SCANCODE_RIGHT, 0x27},
    {SDL_SCANCODE_DOWN, 0x28},        {SDL_SCANCODE_PRINTSCREEN, 0x2C}, {SDL_SCANCODE_INSERT, 0x2D},
    {SDL_SCANCODE_DELETE, 0x2E},      {SDL_SCANCODE_LGUI, 0x5B},        {SDL_SCANCODE_RGUI, 0x5C},
    {SDL_SCANCODE_APPLICATION, 0x5D}, {SDL_SCANCODE_SLEEP, 0x5F},       {SDL_SCANCODE_KP_0, 0x60},
    {SDL_SCANCODE_KP_1, 0x61},        {SDL_SCANCODE_KP_2, 0x62},        {SDL_SCANCODE_KP_3, 0x63},
    {SDL_SCANCODE_KP_4, 0x64},        {SDL_SCANCODE_KP_5, 0x65},        {SDL_SCANCODE_KP_6, 0x66},
    {SDL_SCANCODE_KP_7, 0x67},        {SDL_SCANCODE_KP_8, 0x68},        {SDL_SCANCODE_KP_9, 0x69},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A}, {SDL_SCANCODE_KP_PLUS, 0x6B},     {SDL_SCANCODE_KP_MINUS, 0x6D},
    {SDL_SCANCODE_KP_PERIOD, 0x6E},   {SDL_SCANCODE_KP_DIVIDE, 0x6F},   {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
    {SDL_SCANCODE_SCROLLLOCK, 0x91},
};

} // namespace

// Gives 0 for a key that has no row. SDL_SCANCODE_LEFT, for example, gives 0xCB.
int DikFromScancode(SDL_Scancode scancode) {
    // Several rows hold SDL_SCANCODE_UNKNOWN. Without this test an unknown key would match the
    // first of them, DIK_CIRCUMFLEX, and come out as 0x90.
    if (scancode == SDL_SCANCODE_UNKNOWN) return 0;
    for (const DikEntry& e : g_DikTable)
        if (e.scancode == scancode) return e.nDik;
    return 0;
}

// The result is SDL_SCANCODE_UNKNOWN both for a code without a row, such as 0x54, and for a row
// without an SDL key, such as 0x90, so a caller cannot tell the two apart.
SDL_Scancode ScancodeFromDik(int dik) {
    for (const DikEntry& e : g_DikTable)
        if (e.nDik == dik) return e.scancode;
    return SDL_SCANCODE_UNKNOWN;
}

// Needs the exact spelling, case included: "DIK_UP" gives 0xC8, "dik_up" gives -1. A name whose
// row has no SDL key still succeeds, so a valid result may yet map to SDL_SCANCODE_UNKNOWN.
int DikFromName(const char* name) {
    // strcmp must not be handed a null pointer, so null counts as an unknown name.
    if (!name) return -1;
    for (const DikEntry& e : g_DikTable)
        if (std::strcmp(e.pszName, name) == 0) return e.nDik;
    return -1;
}

// The order of the tests matters. On a German layout the key in the Y position has the keycode
// SDLK_z and must give 'Z'; the position test further down would make it 'Y'. The result is 0 when
// nothing matches.
int VirtualKeyFromKey(SDL_Keycode keycode, SDL_Scancode scancode) {
    // SDL's letter keycodes are lower case, while the virtual-key code is the capital's ASCII
    // value: SDLK_c gives 'A' + 2, which is 'C' or 0x43.
    if (keycode >= SDLK_a && keycode <= SDLK_z) return 'A' + int(keycode - SDLK_a);
    // The keypad's keycodes lie outside this range, so keypad 1 goes on to g_VkTable and gives
    // 0x61 instead of '1'.
    if (keycode >= SDLK_0 && keycode <= SDLK_9) return '0' + int(keycode - SDLK_0);
    // F1 to F12 are consecutive in SDL, so F5 gives 0x70 + 4 = 0x74.
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return 0x70 + int(scancode - SDL_SCANCODE_F1);
    // F13 to F24 form a second run elsewhere among the scancodes, hence a test of their own. The
    // results carry on from F12's 0x7B and end with 0x87 for F24.
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24)
        return 0x7C + int(scancode - SDL_SCANCODE_F13);
    // Letters and digits of a layout that has none in that place (Cyrillic) take the key's position.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 'A' + int(scancode - SDL_SCANCODE_A);
    // SDL orders the digit row 1 to 9 and then 0, while the characters start at '0', so 0 cannot
    // share this subtraction. A French layout, whose first digit key has the keycode '&', arrives
    // here and gives '1'.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return '1' + int(scancode - SDL_SCANCODE_1);
    if (scancode == SDL_SCANCODE_0) return '0';
    for (const VkEntry& e : g_VkTable)
        if (e.scancode == scancode) return e.nVk;
    // Punctuation can end here: the comma key has no row in g_VkTable and gives 0.
    return 0;
}
