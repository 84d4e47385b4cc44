/*
 * Pins the conversions between SDL's keys and the codes the game works with: scan codes to DIK
 * numbers and back, DIK names to numbers, and key presses to Windows virtual keys. The failure
 * values differ: a scan code or key press without a counterpart gives 0, an unknown name gives -1.
 * Callers must test for the right one.
 */
#include "KeyCodes.h"
#include "sdl/KeyMap.h"

#include <gtest/gtest.h>

TEST(KeyCodes, ScanCodesOfTheKeysTheGameReads) {
    struct Case {
        SDL_Scancode sc;
        int dik;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01},    {SDL_SCANCODE_1, 0x02},           {SDL_SCANCODE_0, 0x0B},
        {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_Q, 0x10},           {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_A, 0x1E},         {SDL_SCANCODE_L, 0x26},           {SDL_SCANCODE_Z, 0x2C},
        {SDL_SCANCODE_M, 0x32},         {SDL_SCANCODE_SPACE, 0x39},       {SDL_SCANCODE_F1, 0x3B},
        {SDL_SCANCODE_F10, 0x44},       {SDL_SCANCODE_F11, 0x57},         {SDL_SCANCODE_F15, 0x66},
        {SDL_SCANCODE_KP_ENTER, 0x9C},  {SDL_SCANCODE_RCTRL, 0x9D},       {SDL_SCANCODE_RALT, 0xB8},
        {SDL_SCANCODE_PAUSE, 0xC5},     {SDL_SCANCODE_UP, 0xC8},          {SDL_SCANCODE_LEFT, 0xCB},
        {SDL_SCANCODE_RIGHT, 0xCD},     {SDL_SCANCODE_DOWN, 0xD0},        {SDL_SCANCODE_DELETE, 0xD3},
        {SDL_SCANCODE_SLEEP, 0xDF},     {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    };
    for (const Case& c : cases) {
        // Each row is checked in both directions, so an entry that is right one way but missing or
        // doubled the other way fails here.
        EXPECT_EQ(DikFromScancode(c.sc), c.dik) << SDL_GetScancodeName(c.sc);
        EXPECT_EQ(ScancodeFromDik(c.dik), c.sc) << c.dik;
    }
    EXPECT_EQ(DikFromScancode(SDL_SCANCODE_UNKNOWN), 0);
    // A real key without a DIK number gives the same 0 as the unknown key.
    EXPECT_EQ(DikFromScancode(SDL_SCANCODE_F24), 0);
}

// Walks all SDL scan codes instead of a chosen list. Two scan codes sharing one DIK number would
// fail, because the way back can return only one of them.
TEST(KeyCodes, EveryScanCodeMapsBackToItsKey) {
    for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc) {
        int dik = DikFromScancode(SDL_Scancode(sc));
        // 0 means unmapped, so there is no way back to check.
        if (dik == 0) continue;
        EXPECT_GT(dik, 0);
        // The number serves as an index into a 256-byte key state array, so it must stay below
        // 256.
        EXPECT_LT(dik, 256);
        EXPECT_EQ(ScancodeFromDik(dik), SDL_Scancode(sc));
    }
}

TEST(KeyCodes, NamesOfTheScriptHeader) {
    EXPECT_EQ(DikFromName("DIK_ESCAPE"), 0x01);
    EXPECT_EQ(DikFromName("DIK_NUMPADENTER"), 0x9C);
    EXPECT_EQ(DikFromName("DIK_CIRCUMFLEX"), 0x90);
    EXPECT_EQ(DikFromName("DIK_PAUSE"), 0xC5);
    EXPECT_EQ(DikFromName("DIK_SLEEP"), 0xDF);
    // Names match by exact case and need their DIK_ prefix.
    EXPECT_EQ(DikFromName("DIK_escape"), -1);
    EXPECT_EQ(DikFromName("ESCAPE"), -1);
    EXPECT_EQ(DikFromName(nullptr), -1);
}

// Letters and digits give their upper-case ASCII code, so SDLK_a becomes 'A'. The left shift key
// gives the general shift code 0x10, not one of its own. The key's meaning comes before its place:
// SDLK_q on the A position is 'Q', and the place decides only where the keycode is no use, as with
// 0x0444.
TEST(KeyCodes, VirtualKeysOfKeyPresses) {
    struct Case {
        SDL_Keycode key;
        SDL_Scancode sc;
        int vk;
    } cases[] = {
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0x1B},
        {SDLK_a, SDL_SCANCODE_A, 'A'},
        {SDLK_z, SDL_SCANCODE_Z, 'Z'},
        {SDLK_0, SDL_SCANCODE_0, '0'},
        {SDLK_9, SDL_SCANCODE_9, '9'},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, 0x0D},
        {SDLK_SPACE, SDL_SCANCODE_SPACE, 0x20},
        {SDLK_LEFT, SDL_SCANCODE_LEFT, 0x25},
        {SDLK_UP, SDL_SCANCODE_UP, 0x26},
        {SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0x27},
        {SDLK_DOWN, SDL_SCANCODE_DOWN, 0x28},
        {SDLK_F1, SDL_SCANCODE_F1, 0x70},
        {SDLK_F12, SDL_SCANCODE_F12, 0x7B},
        {SDLK_TAB, SDL_SCANCODE_TAB, 0x09},
        {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0x08},
        {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 0x10},
        {SDLK_KP_5, SDL_SCANCODE_KP_5, 0x65},
        // A layout with other letters (AZERTY) gives the letter written on the key.
        {SDLK_q, SDL_SCANCODE_A, 'Q'},
        // A layout without Latin letters (Cyrillic) gives the key's place.
        {0x0444, SDL_SCANCODE_A, 'A'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VirtualKeyFromKey(c.key, c.sc), c.vk) << c.vk;
    EXPECT_EQ(VirtualKeyFromKey(SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN), 0);
}
