#pragma once
#include <cstdint>

// The keyboard and mouse as the game polls them once per scene pass, in place of DirectInput.
//
// The polled values are script-visible variables; the script host points these cells into the
// script address space. Until it does, they point at storage of this layer.
struct CWInputCells {
    uint8_t* pKeys = nullptr;   // 256 bytes by DirectInput scan code, 0x80 while down
    int32_t* pMouseX = nullptr; // relative motion since the previous poll
    int32_t* pMouseY = nullptr;
    int32_t* pLButton = nullptr; // 0 or 1
    int32_t* pRButton = nullptr;
    int32_t* pMButton = nullptr; // never written
};

// The cells the poll writes; a cell left null in `cells` keeps this layer's own storage.
void SetInputCells(const CWInputCells& cells);
const CWInputCells& GetInputCells();

// Raw input from the event pump; accumulated until the next poll.
void InputKey(int dik, bool bDown);
void InputMouseMotion(int dx, int dy);
void InputMouseButton(int button, bool bDown); // 0 left, 1 right
// Forgets every key and button held and the motion gathered (focus changes, device re-creation).
void InputReset();

// Creates the devices (releasing an earlier set first); true when input is ready.
bool InitDirectInput();
void ReleaseDirectInput();
// Copies the gathered state into the cells; nothing while input is not ready. A button pressed
// since the last poll reads as down even when it was released again before this poll.
void PollDirectInput();
bool IsInputReady();
