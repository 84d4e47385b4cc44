#pragma once
#include "CWArray.h"
#include "Dialog.h"
#include "DisplayModes.h"
#include "Shell.h"

#include <cstdint>
#include <vector>

class CWSettingsFile;

// Control ids of the settings dialog.
enum : int {
    IDC_SUPPRESS = 1004,
    IDC_DIRECTSOUND = 1005,
    IDC_REFRESH_LIST = 1007,
    IDC_RADIO_800 = 1009,
    IDC_RADIO_1024 = 1010,
    IDC_REFRESH_LABEL = 1016,
    IDC_HZ_LABEL = 1017,
    IDC_REFRESH_GROUP = 1018,
};

// The settings dialog shown before the game window: resolution, refresh rate, whether to show the
// dialog at the next start, and the sound output choice. It works on the modes the display offers
// (given, in their enumeration order) and the stored settings, and writes the display mode number
// that the game window is made in and the sound output choice.
class CWSettingsDialog {
  public:
    CWSettingsDialog(std::vector<CWDisplayMode> offered, CWSettingsFile& settings, int& nDisplayMode,
                     bool& bUseDirectSound);

    // The dialog's template: its controls, texts and rectangles.
    static const CWDialogTemplate& Template();

    // The dialog's controls; its procedure is OnMessage.
    CWDialog& Dialog() { return m_Dialog; }

    bool OnMessage(CWDialogMessage msg, int id, int code);
    bool OnInit();
    void OnClose(int id);
    void OnResolution800();
    void OnRefreshRate();
    void FillRefreshRates(int resolution, int rate);

    bool m_bHas800 = false;
    bool m_bHas1024 = false;
    int32_t m_nResolution = 2;
    int32_t m_nBitsPerPixel = 32;
    int32_t m_nRefreshRate = 0;
    bool m_bSuppress = false;
    bool m_bSettingsSwitch = false; // the command line was exactly "/s"
    CWArray<CWDisplayMode> m_Modes;
    int& m_nDisplayMode;     // the mode number the game window is made in
    bool& m_bUseDirectSound; // the sound output choice

  private:
    std::vector<CWDisplayMode> m_Offered;
    CWSettingsFile& m_Settings;
    CWDialog m_Dialog;
};

// The settings dialog of an interactive start (CWStartOptions::pSettingsDialog): CWSettingsDialog
// over the display's modes and the stored settings, in a window of its own. Writes the shell's
// display mode and sound choice; 1 to start, anything else to end.
class CWStartupSettingsDialog : public ISettingsDialog {
  public:
    explicit CWStartupSettingsDialog(CWShell& shell) : m_Shell(shell) {}
    int Run(bool bSettingsSwitch) override;

  private:
    CWShell& m_Shell;
};
