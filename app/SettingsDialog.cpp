/*
 * Runs the start-up settings dialog and turns the user's choices into a display mode number and a
 * sound flag. OnInit filters the offered modes, reads the stored settings and fills the controls;
 * OnMessage then passes clicks and list changes to the handlers. FillRefreshRates is the centre:
 * it rebuilds the rate list for a size and picks the mode that goes with it. Choices act on the
 * caller's variables at once, but reach the settings file only through OK.
 */
#include "SettingsDialog.h"

#include "DialogView.h"
#include "SettingsFile.h"

#include <cstdio>

namespace {

// Width and height of a resolution choice; 0 x 0 for anything but 1 and 2.
void ResolutionSize(int resolution, int& width, int& height) {
    width = resolution == 1 ? 800 : resolution == 2 ? 1024 : 0;
    height = resolution == 1 ? 600 : resolution == 2 ? 768 : 0;
}

} // namespace

const CWDialogTemplate& CWSettingsDialog::Template() {
    using K = CWControlKind;
    static const CWDialogTemplate t{
        "Настройка",
        178,
        101,
        {
            {IDOK, K::DefPushButton, "Принять", 123, 6, 50, 14},
            {IDCANCEL, K::PushButton, "Отменить", 124, 24, 50, 14},
            {IDC_STATIC, K::GroupBox, "Разрешение", 9, 2, 109, 37},
            {IDC_RADIO_800, K::AutoRadio, "800 x 600", 20, 12, 47, 10},
            {IDC_RADIO_1024, K::AutoRadio, "1024 x 768", 20, 26, 51, 10},
            {IDC_REFRESH_GROUP, K::GroupBox, "", 3, 39, 171, 22},
            {IDC_REFRESH_LABEL, K::Static, "частота обновления экрана:", 9, 47, 99, 8},
            {IDC_REFRESH_LIST, K::SortedCombo, "", 112, 46, 32, 53},
            {IDC_HZ_LABEL, K::Static, "Гц", 149, 47, 9, 8},
            {IDC_SUPPRESS, K::AutoCheckBox, "Больше не показывать это окно при старте", 3, 81, 165, 10},
            {IDC_DIRECTSOUND, K::AutoCheckBox, "Использовать Direct Sound для вывода звука", 3, 63, 171, 10},
        },
    };
    return t;
}

// The mode number and sound flag are references to the caller's variables, so cancelling does not
// put back their old values. Those variables and the settings must outlive the dialog.
CWSettingsDialog::CWSettingsDialog(std::vector<CWDisplayMode> offered, CWSettingsFile& settings,
                                   int& nDisplayMode, bool& bUseDirectSound)
    : m_nDisplayMode(nDisplayMode), m_bUseDirectSound(bUseDirectSound), m_Offered(std::move(offered)),
      m_Settings(settings), m_Dialog(Template()) {
    // The procedure captures this, so the object must stay at its address while the dialog can
    // send messages.
    m_Dialog.SetProcedure([this](CWDialogMessage msg, int id, int code) { return OnMessage(msg, id, code); });
}

bool CWSettingsDialog::OnMessage(CWDialogMessage msg, int id, int code) {
    // Tested before the ids, since this message is about the whole dialog and not one control.
    if (msg == CWDialogMessage::InitDialog) return OnInit();
    switch (id) {
    case IDOK:
    case IDCANCEL:
        OnClose(id);
        return true;
    case IDC_SUPPRESS:
        if (code != BN_CLICKED) return false;
        // The flag flips with the box's own mark. They stay in step because OnInit sets the mark
        // from the flag.
        m_bSuppress = !m_bSuppress;
        return true;
    case IDC_DIRECTSOUND:
        if (code != BN_CLICKED) return false;
        m_bUseDirectSound = !m_bUseDirectSound;
        return true;
    case IDC_REFRESH_LIST:
        if (code != CBN_SELCHANGE) return false;
        OnRefreshRate();
        return true;
    case IDC_RADIO_800:
        if (code != BN_CLICKED) return false;
        OnResolution800();
        return true;
    case IDC_RADIO_1024:
        if (code != BN_CLICKED) return false;
        m_nResolution = 2;
        // Passes the current rate on, so it is kept if the new size offers it too.
        FillRefreshRates(2, m_nRefreshRate);
        return true;
    default:
        return false;
    }
}

bool CWSettingsDialog::OnInit() {
    m_Modes.Resize(0);
    m_bHas800 = m_bHas1024 = false;
    for (const CWDisplayMode& m : m_Offered) {
        // Only the width is tested here, so a 1024 x 600 mode gets into m_Modes; the later
        // searches compare the height as well and pass over it.
        if ((m.nWidth != 800 && m.nWidth != 1024) || m.nBitsPerPixel != 32) continue;
        m_Modes.Add(m);
        if (m.nWidth == 800 && m.nHeight == 600) m_bHas800 = true;
        if (m.nWidth == 1024 && m.nHeight == 768) m_bHas1024 = true;
    }
    m_Dialog.EnableControl(IDC_RADIO_800, m_bHas800);
    m_Dialog.EnableControl(IDC_RADIO_1024, m_bHas1024);

    // These defaults stand when a value is not stored.
    m_nResolution = 2;
    m_nBitsPerPixel = 32;
    m_nRefreshRate = 0;
    m_Settings.Load();
    uint32_t dword = 0;
    // A stored value other than 1 or 2 gives the size 0 x 0: no mode matches, neither radio button
    // is checked and OK stays disabled until a resolution is picked.
    if (m_Settings.GetDword("resolution", dword)) m_nResolution = int32_t(dword);
    if (m_Settings.GetDword("refreshrate", dword)) m_nRefreshRate = int32_t(dword);
    uint8_t byte = 0;
    if (m_Settings.GetByte("suppress", byte)) m_bSuppress = byte != 0;
    if (m_Settings.GetByte("useds", byte)) m_bUseDirectSound = byte != 0;

    int width = 0, height = 0;
    ResolutionSize(m_nResolution, width, height);
    // Looks for a mode with exactly the stored size and rate. Without one the dialog stays open
    // even when suppressed, so the user can choose again; "/s" keeps it open in any case.
    for (int32_t i = 0; i < m_Modes.m_nCount; ++i) {
        const CWDisplayMode& m = m_Modes[i];
        if (m.nBitsPerPixel != 32 || m.nWidth != width || m.nHeight != height ||
            m.nRefreshRate != m_nRefreshRate)
            continue;
        m_nDisplayMode = m.nModeNumber;
        // Closes without being shown and without writing the settings.
        if (m_bSuppress && !m_bSettingsSwitch) m_Dialog.EndDialog(IDOK);
    }

    m_Dialog.CheckButton(IDC_RADIO_800, m_nResolution == 1);
    m_Dialog.CheckButton(IDC_RADIO_1024, m_nResolution == 2);
    m_Dialog.CheckButton(IDC_SUPPRESS, m_bSuppress);
    m_Dialog.CheckButton(IDC_DIRECTSOUND, m_bUseDirectSound);
    FillRefreshRates(m_nResolution, m_nRefreshRate);
    return true;
}

// Lists the rates of one size and selects a mode: the one with the wanted rate, else the one with
// the highest. With modes 4 (60 Hz) and 7 (75 Hz), a wanted rate of 60 selects mode 4, while 85
// selects mode 7 and changes m_nRefreshRate to 75.
void CWSettingsDialog::FillRefreshRates(int resolution, int rate) {
    m_Dialog.ResetContent(IDC_REFRESH_LIST);
    int width = 0, height = 0;
    ResolutionSize(resolution, width, height);

    int nStoredMode = -1, nHighestMode = -1, nLastMode = -1;
    int nHighest = 0;
    for (int32_t i = 0; i < m_Modes.m_nCount; ++i) {
        const CWDisplayMode& m = m_Modes[i];
        if (m.nWidth != width || m.nHeight != height || m.nBitsPerPixel != 32) continue;
        char text[16];
        std::snprintf(text, sizeof text, "%d", m.nRefreshRate);
        int item = m_Dialog.AddString(IDC_REFRESH_LIST, text);
        // The list is sorted, so an item's position says nothing about its place in m_Modes. The
        // mode number travels with the item instead.
        m_Dialog.SetItemData(IDC_REFRESH_LIST, item, m.nModeNumber);
        if (m.nRefreshRate == rate) nStoredMode = m.nModeNumber;
        // With >=, the later of two equal rates wins.
        if (m.nRefreshRate >= nHighest) {
            nHighest = m.nRefreshRate;
            nHighestMode = m.nModeNumber;
        }
        nLastMode = m.nModeNumber;
    }
    // Nothing of this size at all: there is nothing to start in.
    m_Dialog.EnableControl(IDOK, nLastMode >= 0);

    const int refreshControls[] = {IDC_REFRESH_GROUP, IDC_REFRESH_LABEL, IDC_HZ_LABEL, IDC_REFRESH_LIST};
    if (nHighest == 0) {
        // The display reports no rates. The size still decides the mode: the last one of it.
        for (int id : refreshControls)
            m_Dialog.EnableControl(id, false);
        // With no mode of this size, the earlier mode number stays, but OK is disabled.
        if (nLastMode >= 0) m_nDisplayMode = nLastMode;
        return;
    }
    for (int id : refreshControls)
        m_Dialog.EnableControl(id, true);

    int count = m_Dialog.GetCount(IDC_REFRESH_LIST);
    if (nStoredMode < 0) {
        for (int k = 0; k < count; ++k)
            if (m_Dialog.GetItemData(IDC_REFRESH_LIST, k) == nHighestMode)
                m_Dialog.SetCurSel(IDC_REFRESH_LIST, k);
        m_nRefreshRate = nHighest;
        m_nDisplayMode = nHighestMode;
        return;
    }
    // Writes each item's mode number on the way and stops at the wanted one, which is in the list
    // because its number was added above.
    for (int k = 0; k < count; ++k) {
        m_nDisplayMode = int(m_Dialog.GetItemData(IDC_REFRESH_LIST, k));
        if (m_nDisplayMode == nStoredMode) {
            m_Dialog.SetCurSel(IDC_REFRESH_LIST, k);
            break;
        }
    }
}

void CWSettingsDialog::OnResolution800() {
    m_nResolution = 1;
    FillRefreshRates(1, m_nRefreshRate);
}

void CWSettingsDialog::OnRefreshRate() {
    int sel = m_Dialog.GetCurSel(IDC_REFRESH_LIST);
    // Without a selection the mode and rate stay as they were.
    if (sel == CB_ERR) return;
    m_nDisplayMode = int(m_Dialog.GetItemData(IDC_REFRESH_LIST, sel));
    // The rate is looked up from the mode number because OnClose stores the rate, and a change of
    // resolution tries to keep it.
    for (int32_t i = 0; i < m_Modes.m_nCount; ++i)
        if (m_Modes[i].nModeNumber == m_nDisplayMode) {
            m_nRefreshRate = m_Modes[i].nRefreshRate;
            break;
        }
}

// Resolution and rate are stored, not the mode number; OnInit finds the number again among the
// modes offered at the next start.
void CWSettingsDialog::OnClose(int id) {
    if (id == IDOK) {
        m_Settings.SetByte("suppress", m_bSuppress ? 1 : 0);
        m_Settings.SetByte("useds", m_bUseDirectSound ? 1 : 0);
        m_Settings.SetDword("resolution", uint32_t(m_nResolution));
        m_Settings.SetDword("refreshrate", uint32_t(m_nRefreshRate));
        m_Settings.Save(); // a failed write is logged and the game starts all the same
    }
    m_Dialog.EndDialog(id);
}

int CWStartupSettingsDialog::Run(bool bSettingsSwitch) {
    // The display reports its refresh rates only once video is up.
    CWDisplayVideo video;
    // Declared before the dialog, which holds a reference to it and so must be destroyed first.
    CWSettingsFile settings;
    CWSettingsDialog dialog(EnumDisplayModes(), settings, m_Shell.nDisplayMode, m_Shell.bUseDirectSound);
    // Has to be set before the dialog runs, since OnInit reads it to decide whether to close
    // unseen.
    dialog.m_bSettingsSwitch = bSettingsSwitch;
    return RunModalDialog(dialog.Dialog());
}
