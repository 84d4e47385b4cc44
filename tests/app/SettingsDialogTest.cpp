/*
 * Checks the settings dialog that chooses display size, refresh rate and sound before the game
 * starts. A test builds a list of display modes, may store earlier choices in a temporary settings
 * file, then opens the dialog over both and drives its controls through the dialog model, without
 * a window. What the dialog decides comes back through the fixture's mode number and sound flag,
 * while the file's raw bytes tell whether something was saved. Store must come before Open,
 * because the stored choices take effect while the dialog initialises. The last two tests go
 * further out: one runs the start dialog on the real display modes, the other draws the window and
 * clicks in it.
 */
#include "DialogView.h"
#include "SettingsDialog.h"
#include "SettingsFile.h"
#include "Shell.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// The arguments put the rate before the depth so that the depth can default to 32; the structure
// takes them the other way round. M(6, 1024, 768, 120, 16) is mode 6 at 120 Hz and 16 bits.
CWDisplayMode M(int number, int w, int h, int rate, int bpp = 32) {
    return {number, w, h, bpp, rate};
}

// Rates in the order they are offered, a 16-bit mode, a size the dialog does not offer and a
// 32-bit mode 1024 pixels wide of another height.
std::vector<CWDisplayMode> TypicalModes() {
    return {M(0, 800, 600, 60),  M(1, 800, 600, 75), M(2, 1024, 768, 60),      M(3, 1024, 768, 100),
            M(4, 1024, 768, 75), M(5, 640, 480, 85), M(6, 1024, 768, 120, 16), M(7, 1024, 600, 60)};
}

// The order matters to the brace lists in the tests: {1, 75, 1, -1} stores 800 x 600 (resolution
// 1; 2 is 1024 x 768), 75 Hz and suppress, and leaves out the sound choice.
struct Stored {
    int resolution = -1, rate = -1, suppress = -1, useds = -1; // -1: not in the file
};

// m_nMode and m_bDirectSound are handed to each dialog and written by it, and they carry over from
// one Open to the next within a test. The file is declared before the dialog, so the dialog is
// destroyed first.
class SettingsDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/wl_settingsdlg_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_strDir = tmpl;
        m_strPath = m_strDir + "/settings";
    }
    void TearDown() override { (void)system(("rm -rf '" + m_strDir + "'").c_str()); }

    void Store(const Stored& s) {
        CWSettingsFile f(m_strPath);
        if (s.resolution >= 0) f.SetDword("resolution", uint32_t(s.resolution));
        if (s.rate >= 0) f.SetDword("refreshrate", uint32_t(s.rate));
        if (s.suppress >= 0) f.SetByte("suppress", uint8_t(s.suppress));
        if (s.useds >= 0) f.SetByte("useds", uint8_t(s.useds));
        ASSERT_TRUE(f.Save());
    }
    // A file that does not exist reads as an empty string, so comparing with "" shows that nothing
    // has been saved yet.
    std::string ReadRaw() const {
        std::ifstream f(m_strPath, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    // A dialog over the modes, initialised as the dialog window would be.
    CWSettingsDialog& Open(std::vector<CWDisplayMode> modes, bool bSwitch = false) {
        m_pFile = std::make_unique<CWSettingsFile>(m_strPath);
        m_pDialog = std::make_unique<CWSettingsDialog>(std::move(modes), *m_pFile, m_nMode, m_bDirectSound);
        // The switch has to be set before InitDialog is sent: that message already decides whether
        // the dialog closes unseen, and the tests look at HasEnded straight after Open.
        m_pDialog->m_bSettingsSwitch = bSwitch;
        m_pDialog->Dialog().Send(CWDialogMessage::InitDialog);
        return *m_pDialog;
    }
    CWDialog& Controls() { return m_pDialog->Dialog(); }

    // The refresh list as "text:mode number", and the selected text.
    std::vector<std::string> RateList() {
        std::vector<std::string> out;
        for (int k = 0; k < Controls().GetCount(IDC_REFRESH_LIST); ++k)
            out.push_back(Controls().GetItemText(IDC_REFRESH_LIST, k) + ":" +
                          std::to_string(Controls().GetItemData(IDC_REFRESH_LIST, k)));
        return out;
    }
    std::string SelectedRate() {
        return Controls().GetItemText(IDC_REFRESH_LIST, Controls().GetCurSel(IDC_REFRESH_LIST));
    }
    // Looks the rate up by its text because the list is sorted as text and positions do not follow
    // the rates. The selection acts like the player's own: the mode number changes with it. A
    // missing rate fails the test but lets it run on.
    void SelectRate(const std::string& text) {
        for (int k = 0; k < Controls().GetCount(IDC_REFRESH_LIST); ++k)
            if (Controls().GetItemText(IDC_REFRESH_LIST, k) == text)
                return Controls().SelectItem(IDC_REFRESH_LIST, k);
        ADD_FAILURE() << "no rate " << text;
    }
    bool RefreshControlsEnabled() {
        // The two flags differ just when some controls are enabled and others are not, so equality
        // means that the four agree.
        bool all = true, any = false;
        for (int id : {IDC_REFRESH_GROUP, IDC_REFRESH_LABEL, IDC_HZ_LABEL, IDC_REFRESH_LIST}) {
            all &= Controls().IsControlEnabled(id);
            any |= Controls().IsControlEnabled(id);
        }
        EXPECT_EQ(all, any) << "the refresh controls go together";
        return all;
    }

    std::string m_strDir, m_strPath;
    int m_nMode = -7; // a value no list holds
    bool m_bDirectSound = false;
    std::unique_ptr<CWSettingsFile> m_pFile;
    std::unique_ptr<CWSettingsDialog> m_pDialog;
};

} // namespace

TEST_F(SettingsDialogTest, FirstStartShowsTheHighest1024RateSortedAsText) {
    CWSettingsDialog& d = Open(TypicalModes());
    EXPECT_FALSE(Controls().HasEnded());
    EXPECT_TRUE(Controls().IsButtonChecked(IDC_RADIO_1024));
    EXPECT_FALSE(Controls().IsButtonChecked(IDC_RADIO_800));
    EXPECT_TRUE(Controls().IsControlEnabled(IDC_RADIO_800));
    EXPECT_TRUE(Controls().IsControlEnabled(IDC_RADIO_1024));
    // As text "100" sorts before "60" and "75". The selection goes by the number instead, so the
    // first entry is chosen here because 100 is the highest rate, not because of its place.
    EXPECT_EQ(RateList(), (std::vector<std::string>{"100:3", "60:2", "75:4"}));
    EXPECT_EQ(SelectedRate(), "100");
    EXPECT_EQ(m_nMode, 3);
    EXPECT_EQ(d.m_nRefreshRate, 100);
    EXPECT_TRUE(RefreshControlsEnabled());
    EXPECT_TRUE(Controls().IsControlEnabled(IDOK));
    EXPECT_FALSE(Controls().IsButtonChecked(IDC_SUPPRESS));
    EXPECT_FALSE(Controls().IsButtonChecked(IDC_DIRECTSOUND));
    // Eight modes less two: the 1024 x 600 one still counts, although it is not offered as a rate.
    EXPECT_EQ(d.m_Modes.m_nCount, 6); // 640 x 480 and the 16-bit mode are left out
    EXPECT_EQ(ReadRaw(), "");         // nothing is written before OK
}

TEST_F(SettingsDialogTest, A1024ModeOfAnotherHeightEnablesNothing) {
    Open({M(0, 800, 600, 60), M(1, 1024, 600, 60)});
    EXPECT_TRUE(Controls().IsControlEnabled(IDC_RADIO_800));
    EXPECT_FALSE(Controls().IsControlEnabled(IDC_RADIO_1024));
}

namespace {

// One stored state and what opening the dialog over the typical modes must make of it.
struct StoredCase {
    const char* name;
    Stored stored;
    bool bSwitch;
    bool bShown;
    int nMode;            // the display mode afterwards
    const char* selected; // the selected rate when shown
    int nRate;            // m_nRefreshRate afterwards
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// StoredCase. Failure messages then show the case's name instead of the raw bytes of the
// structure.
void PrintTo(const StoredCase& c, std::ostream* os) {
    *os << c.name;
}

class StoredSettingsTest : public SettingsDialogTest, public ::testing::WithParamInterface<StoredCase> {};

} // namespace

TEST_P(StoredSettingsTest, OpensAsStored) {
    const StoredCase& c = GetParam();
    Store(c.stored);
    std::string before = ReadRaw();
    CWSettingsDialog& d = Open(TypicalModes(), c.bSwitch);
    EXPECT_EQ(Controls().HasEnded(), !c.bShown);
    // A dialog that closes unseen must report OK, just as if the player had confirmed the stored
    // choice.
    if (!c.bShown) {
        EXPECT_EQ(Controls().Result(), IDOK);
    }
    EXPECT_EQ(m_nMode, c.nMode);
    EXPECT_EQ(d.m_nRefreshRate, c.nRate);
    if (c.bShown) {
        EXPECT_EQ(SelectedRate(), c.selected);
        EXPECT_EQ(Controls().IsButtonChecked(IDC_RADIO_800), c.stored.resolution == 1);
        EXPECT_EQ(Controls().IsButtonChecked(IDC_RADIO_1024), c.stored.resolution == 2);
        EXPECT_EQ(Controls().IsButtonChecked(IDC_SUPPRESS), c.stored.suppress == 1);
    }
    // Opening never rewrites the file here, not even when a stale rate was replaced by another
    // one.
    EXPECT_EQ(ReadRaw(), before);
}

// Suppressing works only while the stored rate is offered at the stored size. 85 Hz exists in the
// typical modes only at 640 x 480, so {2, 85, 1} shows the dialog with 100 Hz, mode 3; 100 Hz is
// missing at 800 x 600, so {1, 100, 1} falls back to 75 Hz, mode 1. The names become part of the
// test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredSettingsTest,
    ::testing::Values(StoredCase{"SuppressedAndOfferedClosesUnseen", {1, 75, 1, -1}, false, false, 1, "", 75},
                      StoredCase{"SwitchShowsTheStoredChoice", {1, 75, 1, -1}, true, true, 1, "75", 75},
                      StoredCase{"NotSuppressedShows", {2, 60, 0, -1}, false, true, 2, "60", 60},
                      StoredCase{
                          "StaleRateShowsTheHighestOfTheSize", {2, 85, 1, -1}, false, true, 3, "100", 100},
                      StoredCase{"StaleRateOf800ShowsItsHighest", {1, 100, 1, -1}, false, true, 1, "75", 75}),
    [](const ::testing::TestParamInfo<StoredCase>& i) { return std::string(i.param.name); });

TEST_F(SettingsDialogTest, OfTwoEqualModesTheLaterOneIsUsed) {
    std::vector<CWDisplayMode> modes = {M(0, 1024, 768, 60), M(1, 1024, 768, 75), M(2, 1024, 768, 60),
                                        M(3, 1024, 768, 75)};
    Open(modes);
    EXPECT_EQ(m_nMode, 3); // the highest rate, offered twice
    EXPECT_EQ(Controls().GetItemData(IDC_REFRESH_LIST, Controls().GetCurSel(IDC_REFRESH_LIST)), 3);

    // The suppressed path must settle duplicates as the visible list does: 60 Hz is offered as
    // modes 0 and 2, and 2 is taken.
    Store({2, 60, 1, -1});
    Open(modes);
    EXPECT_TRUE(Controls().HasEnded());
    EXPECT_EQ(m_nMode, 2);

    Open(modes, true);
    EXPECT_EQ(m_nMode, 2);
    // m_nMode was already 2 from the Open before, so the list entry is checked as well.
    EXPECT_EQ(Controls().GetItemData(IDC_REFRESH_LIST, Controls().GetCurSel(IDC_REFRESH_LIST)), 2);
}

TEST_F(SettingsDialogTest, SwitchingTheSizeKeepsTheRateWhereItIsOffered) {
    Store({2, 75, 0, -1});
    CWSettingsDialog& d = Open(TypicalModes());
    EXPECT_EQ(m_nMode, 4);

    Controls().Click(IDC_RADIO_800);
    EXPECT_EQ(d.m_nResolution, 1);
    EXPECT_EQ(RateList(), (std::vector<std::string>{"60:0", "75:1"}));
    EXPECT_EQ(SelectedRate(), "75");
    EXPECT_EQ(m_nMode, 1);
    EXPECT_FALSE(Controls().IsButtonChecked(IDC_RADIO_1024));

    Controls().Click(IDC_RADIO_1024);
    EXPECT_EQ(d.m_nResolution, 2);
    // The 75 Hz survived the way there and back. Falling back to the highest rate would have given
    // mode 3.
    EXPECT_EQ(m_nMode, 4);

    SelectRate("100");
    EXPECT_EQ(m_nMode, 3);
    EXPECT_EQ(d.m_nRefreshRate, 100);

    Controls().Click(IDC_RADIO_800); // 800 x 600 has no 100 Hz: its highest rate
    EXPECT_EQ(SelectedRate(), "75");
    EXPECT_EQ(m_nMode, 1);
    EXPECT_EQ(d.m_nRefreshRate, 75);
}

TEST_F(SettingsDialogTest, ADisplayWithoutRatesDisablesTheRateButTheSizeStillCounts) {
    std::vector<CWDisplayMode> modes = {M(0, 800, 600, 0), M(1, 1024, 768, 0), M(2, 1024, 768, 0)};
    Open(modes);
    EXPECT_FALSE(RefreshControlsEnabled());
    // Without rates to compare, the later of the two equal 1024 x 768 modes is used, as with
    // duplicate rates.
    EXPECT_EQ(m_nMode, 2);
    EXPECT_EQ(Controls().GetCurSel(IDC_REFRESH_LIST), CB_ERR);
    EXPECT_TRUE(Controls().IsControlEnabled(IDOK));

    // The player's size is what starts, not the mode of the size chosen before.
    Controls().Click(IDC_RADIO_800);
    EXPECT_EQ(m_nMode, 0);
    EXPECT_FALSE(RefreshControlsEnabled());

    // A rate stored while the display still reported one.
    Store({2, 60, 1, -1});
    CWSettingsDialog& d = Open(modes);
    // Suppress is stored, but 60 Hz cannot be matched on a display that reports no rates, so the
    // dialog shows itself. The stored rate stays in m_nRefreshRate instead of being replaced by 0.
    EXPECT_FALSE(Controls().HasEnded());
    EXPECT_EQ(m_nMode, 2);
    EXPECT_EQ(d.m_nRefreshRate, 60);
}

TEST_F(SettingsDialogTest, RatesComeBackWithASizeThatHasThem) {
    // 1024 x 768 is preferred at first start even though only the smaller size has a rate, which
    // is why the rate controls begin disabled.
    Open({M(0, 800, 600, 60), M(1, 1024, 768, 0)});
    EXPECT_FALSE(RefreshControlsEnabled());
    Controls().Click(IDC_RADIO_800);
    EXPECT_TRUE(RefreshControlsEnabled());
    EXPECT_EQ(SelectedRate(), "60");
    EXPECT_EQ(m_nMode, 0);
}

TEST_F(SettingsDialogTest, WithNothingToStartInOnlyCancelIsLeft) {
    // Each mode fails for its own reason: a size that is not offered, the wrong height for 1024,
    // and 16-bit colour.
    Open({M(0, 640, 480, 60), M(1, 1024, 600, 60), M(2, 800, 600, 60, 16)});
    EXPECT_FALSE(Controls().IsControlEnabled(IDC_RADIO_800));
    EXPECT_FALSE(Controls().IsControlEnabled(IDC_RADIO_1024));
    EXPECT_EQ(Controls().GetCount(IDC_REFRESH_LIST), 0);
    EXPECT_FALSE(Controls().IsControlEnabled(IDOK));
    EXPECT_EQ(m_nMode, -7);
    // Enter stands for OK, so it must do nothing while OK is disabled; Escape still works.
    Controls().PressEnter();
    EXPECT_FALSE(Controls().HasEnded());
    Controls().PressEscape();
    EXPECT_TRUE(Controls().HasEnded());
    EXPECT_EQ(Controls().Result(), IDCANCEL);
    EXPECT_EQ(ReadRaw(), "");
}

TEST_F(SettingsDialogTest, AStoredResolutionOutsideTheChoicesSelectsNothingUntilOneIsPicked) {
    // Suppress is set, yet a resolution of 3 matches neither size, so the dialog has to stay open
    // and ask.
    Store({3, 60, 1, -1});
    Open(TypicalModes());
    EXPECT_FALSE(Controls().HasEnded());
    EXPECT_FALSE(Controls().IsButtonChecked(IDC_RADIO_800));
    EXPECT_FALSE(Controls().IsButtonChecked(IDC_RADIO_1024));
    EXPECT_EQ(Controls().GetCount(IDC_REFRESH_LIST), 0);
    EXPECT_FALSE(Controls().IsControlEnabled(IDOK));
    Controls().Click(IDC_RADIO_800);
    EXPECT_TRUE(Controls().IsControlEnabled(IDOK));
    // The highest rate would have been mode 1; the stored rate outlives the time in which no size
    // was selected.
    EXPECT_EQ(m_nMode, 0); // the stored 60 Hz is offered at 800 x 600
}

TEST_F(SettingsDialogTest, OnlyOkWritesTheChoicesAndOtherValuesStay) {
    {
        CWSettingsFile other(m_strPath);
        other.SetDword("mastervolume", 70);
        other.SetByte("enableshadows", 1);
        other.SetByte("useds", 1);
        ASSERT_TRUE(other.Save());
    }
    std::string before = ReadRaw();

    Open(TypicalModes());
    EXPECT_TRUE(m_bDirectSound);
    EXPECT_TRUE(Controls().IsButtonChecked(IDC_DIRECTSOUND));
    Controls().Click(IDC_SUPPRESS);
    Controls().Click(IDC_RADIO_800);
    Controls().PressEscape();
    EXPECT_EQ(Controls().Result(), IDCANCEL);
    EXPECT_EQ(ReadRaw(), before);

    // The cancelled clicks left no trace in the file, so the boxes start from the stored state
    // again and one click on suppress turns it on.
    CWSettingsDialog& d = Open(TypicalModes());
    Controls().Click(IDC_SUPPRESS);
    Controls().Click(IDC_DIRECTSOUND);
    EXPECT_TRUE(d.m_bSuppress);
    // The caller's flag follows the box at once; only the file waits for OK.
    EXPECT_FALSE(m_bDirectSound);
    // The first-start choice was 100 Hz, which 800 x 600 lacks, so 75 Hz, mode 1, is what gets
    // stored below.
    Controls().Click(IDC_RADIO_800);
    Controls().Click(IDOK);
    EXPECT_EQ(Controls().Result(), IDOK);

    CWSettingsFile check(m_strPath);
    ASSERT_TRUE(check.Load());
    uint32_t dword = 0;
    uint8_t byte = 0;
    // The getter's result is tested together with the value, so a missing key fails instead of
    // comparing what an earlier getter left in the shared variable.
    EXPECT_TRUE(check.GetDword("resolution", dword) && dword == 1);
    EXPECT_TRUE(check.GetDword("refreshrate", dword) && dword == 75);
    EXPECT_TRUE(check.GetByte("suppress", byte) && byte == 1);
    EXPECT_TRUE(check.GetByte("useds", byte) && byte == 0);
    EXPECT_TRUE(check.GetDword("mastervolume", dword) && dword == 70);
    EXPECT_TRUE(check.GetByte("enableshadows", byte) && byte == 1);

    // The next start takes the stored mode without showing anything.
    Open(TypicalModes());
    EXPECT_TRUE(Controls().HasEnded());
    EXPECT_EQ(m_nMode, 1);
}

TEST_F(SettingsDialogTest, TheStartDialogClosesUnseenWhenSuppressed) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("WENDLOCH_SETTINGS", m_strPath.c_str(), 1);
    // The rate the display reports while video is up.
    int rate = -1;
    {
        CWDisplayVideo video;
        ASSERT_TRUE(video.Ok());
        for (const CWDisplayMode& m : EnumDisplayModes())
            rate = m.nRefreshRate;
    }
    // The stored rate must be one the display really offers at 1024 x 768, or the dialog would
    // open and wait for a player.
    Store({2, rate, 1, -1});
    CWShell shell;
    // A number that is no mode, so the lookup below succeeds only if Run has written one.
    shell.nDisplayMode = -7;
    CWStartupSettingsDialog start(shell);
    EXPECT_EQ(start.Run(false), IDOK);
    CWDisplayMode mode;
    ASSERT_TRUE(GetDisplayModeByNumber(shell.nDisplayMode, mode));
    EXPECT_EQ(mode.nWidth, 1024);
    // The variable belongs to the whole process and names a file that TearDown deletes, so it must
    // not reach later tests.
    unsetenv("WENDLOCH_SETTINGS");
}

// The dialog's window under the offscreen driver, driven through the GUI's input state.
TEST_F(SettingsDialogTest, TheWindowDrawsTheControlsAndTakesClicks) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // Built by hand instead of through Open, which would send InitDialog a first time.
    m_pFile = std::make_unique<CWSettingsFile>(m_strPath);
    m_pDialog = std::make_unique<CWSettingsDialog>(TypicalModes(), *m_pFile, m_nMode, m_bDirectSound);
    CWSettingsDialog& dlg = *m_pDialog; // the view sends InitDialog

    auto rectOf = [](int id) {
        for (const CWControlTemplate& c : CWSettingsDialog::Template().controls)
            if (c.nId == id) return DialogControlRect(c);
        return CWPixelRect{};
    };
    CWPixelRect radio = rectOf(IDC_RADIO_800), list = rectOf(IDC_REFRESH_LIST), ok = rectOf(IDOK);
    int height = CWSettingsDialog::Template().nHeight * kDialogUnitY;
    // OpenGL counts rows from the bottom, so y is flipped: the top row, 0, is read at height - 1.
    // Red, green and blue are packed into one number and alpha is dropped.
    auto pixel = [&](int x, int y) {
        uint8_t p[4] = {};
        glReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    };
    // A style colour packed the same way, rounded to the nearest byte, so that it can be compared
    // exactly with a pixel read back.
    auto rgb = [](ImGuiCol col) {
        ImVec4 c = ImGui::GetStyle().Colors[col];
        auto b = [](float v) { return uint32_t(v * 255.0f + 0.5f); };
        return (b(c.x) << 16) | (b(c.y) << 8) | b(c.z);
    };
    // The radio button's circle is one text line (20 px) high, at the left of its rectangle; the
    // open list's first item lies right under the closed list.
    int dotX = radio.x + 10, dotY = radio.y + 10;
    struct Point {
        int x, y;
    };
    const Point presses[] = {
        {dotX, dotY},                       // 800 x 600: its rates are 60 and 75, 75 selected
        {list.x + list.w / 2, list.y + 10}, // opens the list
        {list.x + 10, list.y + 20 + 9},     // its first item, 60
        {ok.x + ok.w / 2, ok.y + ok.h / 2},
    };
    // Press k takes four frames from frame 2 + 4k: hover, button down, button up, still.
    auto pressAt = [](int frame, int& phase) {
        phase = (frame - 2) % 4;
        // Frames 0 and 1 belong to no press and give -1. Frame 15 gives 13 / 4 = 3 with phase 1:
        // the button goes down on OK.
        return frame < 2 ? -1 : (frame - 2) / 4;
    };

    bool bCyrillic = false;
    int rateBeforePick = 0;
    uint32_t dotBefore = 0, dotAfter = 0, okHovered = 0, frameBg = 0, checkMark = 0, buttonHovered = 0;
    CWDialogViewOptions o;
    o.beforeFrame = [&](int frame) {
        ImGuiIO& io = ImGui::GetIO();
        int phase = 0, k = pressAt(frame, phase);
        // Outside the presses the pointer is parked at ImGui's value for "no mouse", so that
        // nothing is hovered when the resting colours are read.
        io.MousePos =
            k >= 0 && k < 4 ? ImVec2(float(presses[k].x), float(presses[k].y)) : ImVec2(-FLT_MAX, -FLT_MAX);
        io.MouseDown[0] = k >= 0 && k < 4 && phase == 1;
        if (frame == 0)
            bCyrillic = io.Fonts->Fonts.Size > 0 && io.Fonts->Fonts[0]->FindGlyphNoFallback(0x0413);
        // The last press is over by frame 17. Getting past 40 means that a click missed, and the
        // result -2 then fails the check for IDOK.
        if (frame > 40) dlg.Dialog().EndDialog(-2); // never hang
    };
    o.afterFrame = [&](int frame) {
        int phase = 0, k = pressAt(frame, phase);
        // No press has begun, and first start selects 1024 x 768, so the 800 x 600 circle still
        // shows its empty background.
        if (frame == 1) {
            dotBefore = pixel(dotX, dotY);
            frameBg = rgb(ImGuiCol_FrameBg);
            checkMark = rgb(ImGuiCol_CheckMark);
            buttonHovered = rgb(ImGuiCol_ButtonHovered);
        }
        // The pointer has already moved on to the list, so the circle is read without its hover
        // colour.
        if (k == 1 && phase == 0) dotAfter = pixel(dotX, dotY);
        if (k == 3 && phase == 0) okHovered = pixel(ok.x + 4, ok.y + ok.h / 2);
        // The list is open and the pointer is over 60, but the button is not down yet, so the rate
        // must still be the 75 Hz that came with the change of size.
        if (k == 2 && phase == 0) rateBeforePick = dlg.m_nRefreshRate;
    };
    // Returns only when the dialog has ended; the samples compared below were taken by the
    // callbacks on the way.
    EXPECT_EQ(RunModalDialog(dlg.Dialog(), o), IDOK);
    EXPECT_TRUE(bCyrillic);
    EXPECT_EQ(dotBefore, frameBg);
    EXPECT_EQ(dotAfter, checkMark);
    EXPECT_EQ(okHovered, buttonHovered);
    EXPECT_EQ(rateBeforePick, 75);
    // 800 x 600 at 60 Hz is mode 0, so both the click on the circle and the pick from the list
    // took effect.
    EXPECT_EQ(m_nMode, 0);

    CWSettingsFile check(m_strPath);
    ASSERT_TRUE(check.Load());
    uint32_t value = 0;
    EXPECT_TRUE(check.GetDword("resolution", value) && value == 1);
    EXPECT_TRUE(check.GetDword("refreshrate", value) && value == 60);
}
