#pragma once
#include <vector>

// Display modes in place of the system's enumeration of display settings.
//
// The game draws at the chosen size into an offscreen picture that is scaled onto a full-screen
// window, so the display itself never changes mode. The modes offered are the two sizes the game
// draws at, 32 bits per pixel, at the desktop's refresh rate (0 when unknown); the mode number is
// the index in this list.
struct CWDisplayMode {
    int nModeNumber = 0;
    int nWidth = 0;
    int nHeight = 0;
    int nBitsPerPixel = 0;
    int nRefreshRate = 0;
};

// The refresh rates are known only while the video subsystem is up (CWDisplayVideo); before that
// every mode reports 0.
std::vector<CWDisplayMode> EnumDisplayModes();
// The mode of that number; false when there is none.
bool GetDisplayModeByNumber(int number, CWDisplayMode& out);

// Keeps the video subsystem up while it lives, so that the modes carry the display's rate.
class CWDisplayVideo {
  public:
    CWDisplayVideo();
    ~CWDisplayVideo();
    CWDisplayVideo(const CWDisplayVideo&) = delete;
    CWDisplayVideo& operator=(const CWDisplayVideo&) = delete;
    bool Ok() const { return m_bUp; }

  private:
    bool m_bUp = false;
};
