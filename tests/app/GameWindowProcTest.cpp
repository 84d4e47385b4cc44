/*
 * Feeds window messages straight into GameWindowProc, without a real window, and checks what they
 * do to the shell, input, game clock, sounds and picker. The fixture fills in the shell's client
 * area, active flag and display mode by hand, since no window supplies them. Time comes from a
 * fake clock that moves only when a test changes g_now, which makes the checks on game time exact.
 */
#include "Clock.h"
#include "DirectInput.h"
#include "GameEngine.h"
#include "GameObject.h"
#include "GameWindow.h"
#include "ResourceLocation.h"
#include "Shell.h"
#include "Sound.h"
#include "SoundFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

uint32_t g_now = 0x10000000;
uint32_t FakeClock() {
    return g_now;
}

class GameWindowProcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetClockSource(FakeClock);
        m_pEngine = std::make_unique<CWGameEngine>(true);
        CWShell& shell = Shell();
        shell.rcClient = CWRect{0, 0, 1024, 768};
        shell.bActive = true;
        shell.nDisplayMode = 1;
    }
    void TearDown() override {
        // Runs after every test, including those that never called InitDirectInput. The real clock
        // returns last, so the engine is destroyed while the fake one is still in place.
        ReleaseDirectInput();
        m_pEngine.reset();
        SetClockSource(nullptr);
    }
    static CWMessage Msg(CWMessageType type, bool bActive = false) {
        CWMessage m;
        m.type = type;
        m.bActive = bActive;
        return m;
    }
    CWShell& Shell() { return m_pEngine->m_Shell; }
    SCENE& Scene() { return m_pEngine->m_Scene; }
    void Proc(const CWMessage& m) { GameWindowProc(*m_pEngine, m); }
    // The names of the objects the queued messages go to, in order.
    std::vector<std::string> QueuedTargets() {
        std::vector<std::string> names;
        for (int32_t i = 0; i < Scene().GetQueuedCount(); ++i) {
            // A target that does not resolve to a GAME_OBJECT is listed as "?", so the list keeps
            // one entry per message.
            auto* target = static_cast<GAME_OBJECT*>(
                scproxyGet(Scene().GetQueued(i).msg.p_target, scProxyTraits<GAME_OBJECT>::Class()));
            names.emplace_back(target ? target->GetName() : "?");
        }
        return names;
    }
    std::unique_ptr<CWGameEngine> m_pEngine;
};

} // namespace

TEST_F(GameWindowProcTest, FocusLossAndGainMakeTheirCallsInOrder) {
    InitDirectInput();
    // Sets the scene's time base before focus is lost, so that the later check measures from a
    // known point.
    Scene().AdvanceClock();
    Proc(Msg(CWMessageType::Activate, false));
    EXPECT_FALSE(Shell().bActive);
    Proc(Msg(CWMessageType::KillFocus));
    EXPECT_FALSE(IsInputReady());
    EXPECT_EQ(g_fGameSpeed, 0.0f);

    // Wiped so that the 1024 x 768 checked below can only come from handling the returning focus.
    Shell().nScreenWidth = Shell().nScreenHeight = 0;
    // Time passes while the game is in the background. g_now then stays put, so the final
    // AdvanceClock must give a step of 0; any other value would mean that the 5000 had leaked into
    // game time.
    g_now += 5000;
    Proc(Msg(CWMessageType::Activate, true));
    EXPECT_TRUE(Shell().bActive);
    Proc(Msg(CWMessageType::SetFocus));
    // The chosen mode is applied again, game time goes on without a jump at the normal speed, input
    // is back.
    EXPECT_EQ(Shell().nScreenWidth, 1024);
    EXPECT_EQ(Shell().nScreenHeight, 768);
    EXPECT_EQ(g_fGameSpeed, 1.0f);
    EXPECT_TRUE(IsInputReady());
    Scene().AdvanceClock();
    EXPECT_EQ(g_nFrameStep, 0);
}

TEST_F(GameWindowProcTest, FocusLossFreezesTheSoundsAndFocusGainResumesThem) {
    char dir[] = "/tmp/wl_focus_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const ToolBytes wav = ConstantWav16(44100, 2, 44100, 8000);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // NewStream opens it.
    std::ofstream(std::string(dir) + "/music.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    // With the list emptied first, "music.wav" can only be found in the temporary folder.
    ClearResourceLocations();
    AddPathLocation(dir);
    CWSoundSystem& sound = m_pEngine->m_Sound;
    STREAM* music = sound.NewStream("music.wav");
    ASSERT_TRUE(music->IsOpened());
    music->Play(true);

    Proc(Msg(CWMessageType::KillFocus));
    // Checked at both levels: the freeze count in the sound system's slot and whether the output
    // really plays. Gaining focus must take the count back to 0.
    EXPECT_EQ(sound.FindSlot(music)->m_nFreeze, 1);
    EXPECT_FALSE(music->GetOutput()->IsPlaying());
    Proc(Msg(CWMessageType::SetFocus));
    EXPECT_EQ(sound.FindSlot(music)->m_nFreeze, 0);
    EXPECT_TRUE(music->GetOutput()->IsPlaying());

    // The stream is released before its file and folder are removed; the pointer is not used after
    // this.
    sound.DeleteHandle(music);
    ClearResourceLocations();
    std::filesystem::remove_all(dir);
}

TEST_F(GameWindowProcTest, MouseYCountsFromTheBottomEdge) {
    struct Case {
        int x, y;
        int pickerX, pickerY;
    } cases[] = {
        {0, 0, 0, 768},
        {17, 767, 17, 1},
        {1023, 384, 1023, 384},
    };
    for (const Case& c : cases) {
        CWMessage m = Msg(CWMessageType::MouseMove);
        m.nX = c.x;
        m.nY = c.y;
        Proc(m);
        EXPECT_EQ(m_pEngine->m_Picker.m_nMouseX, c.pickerX);
        EXPECT_EQ(m_pEngine->m_Picker.m_nMouseY, c.pickerY);
    }
}

TEST_F(GameWindowProcTest, KeyDownReachesThePickerAndKeyUpDoesNot) {
    auto* menu = new GAME_OBJECT;
    // The picker's message for Escape goes to the object of this name, so the name makes it
    // visible in the queue.
    menu->SetName("mainmenu");
    menu->SetBoneCount(1);
    Scene().Add(menu, 1);
    CWMessage down = Msg(CWMessageType::KeyDown);
    down.nKey = 0x1B;
    CWMessage up = Msg(CWMessageType::KeyUp);
    up.nKey = 0x1B;
    // Down, up, down: two entries in the queue mean that each key-down added one and the key-up
    // between them none.
    Proc(down);
    Proc(up);
    Proc(down); // auto-repeat
    // Escape: the picker notifies the main menu, once per key press.
    EXPECT_EQ(QueuedTargets(), (std::vector<std::string>{"mainmenu", "mainmenu"}));
}
