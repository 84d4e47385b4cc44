#include "DirectInput.h"
#include "GameWindow.h"
#include "Shell.h"

#include <gtest/gtest.h>

namespace {

class GameWindowProcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetShellHooks();
        CWShellHooks& h = ShellHooks();
        h.restartClock = [this] { calls.push_back("RestartClock"); };
        h.gameSpeed = [this](float s) { calls.push_back("GameSpeed " + std::to_string(int(s))); };
        h.freezeSounds = [this] { calls.push_back("FreezeSounds"); };
        h.unFreezeSounds = [this] {
            calls.push_back("UnFreezeSounds " + std::string(IsInputReady() ? "input" : "no input"));
        };
        h.onKey = [this](int vk) { calls.push_back("OnKey " + std::to_string(vk)); };
        h.setPickerMouse = [this](int x, int y) {
            calls.push_back("Mouse " + std::to_string(x) + " " + std::to_string(y));
        };
        g_rcClient = CWRect{0, 0, 1024, 768};
        g_bActive = true;
        g_nDisplayMode = 1;
    }
    void TearDown() override {
        ReleaseDirectInput();
        ResetShellHooks();
    }
    static CWMessage Msg(CWMessageType type, bool bActive = false) {
        CWMessage m;
        m.type = type;
        m.bActive = bActive;
        return m;
    }
    std::vector<std::string> calls;
};

} // namespace

TEST_F(GameWindowProcTest, FocusLossAndGainMakeTheirCallsInOrder) {
    InitDirectInput();
    GameWindowProc(Msg(CWMessageType::Activate, false));
    EXPECT_FALSE(g_bActive);
    GameWindowProc(Msg(CWMessageType::KillFocus));
    EXPECT_FALSE(IsInputReady());
    EXPECT_EQ(calls, (std::vector<std::string>{"GameSpeed 0", "FreezeSounds"}));

    calls.clear();
    g_nScreenWidth = g_nScreenHeight = 0;
    GameWindowProc(Msg(CWMessageType::Activate, true));
    EXPECT_TRUE(g_bActive);
    GameWindowProc(Msg(CWMessageType::SetFocus));
    // The chosen mode is applied again, game time goes on without a jump, input is back before
    // the sounds resume.
    EXPECT_EQ(g_nScreenWidth, 1024);
    EXPECT_EQ(g_nScreenHeight, 768);
    EXPECT_EQ(calls, (std::vector<std::string>{"RestartClock", "GameSpeed 1", "UnFreezeSounds input"}));
}

TEST_F(GameWindowProcTest, MouseYCountsFromTheBottomEdge) {
    struct Case {
        int x, y;
        const char* expected;
    } cases[] = {
        {0, 0, "Mouse 0 768"},
        {17, 767, "Mouse 17 1"},
        {1023, 384, "Mouse 1023 384"},
    };
    for (const Case& c : cases) {
        calls.clear();
        CWMessage m = Msg(CWMessageType::MouseMove);
        m.nX = c.x;
        m.nY = c.y;
        GameWindowProc(m);
        EXPECT_EQ(calls, (std::vector<std::string>{c.expected}));
    }
}

TEST_F(GameWindowProcTest, KeyDownReachesThePickerAndKeyUpDoesNot) {
    CWMessage down = Msg(CWMessageType::KeyDown);
    down.nKey = 0x1B;
    CWMessage up = Msg(CWMessageType::KeyUp);
    up.nKey = 0x1B;
    GameWindowProc(down);
    GameWindowProc(up);
    GameWindowProc(down); // auto-repeat
    EXPECT_EQ(calls, (std::vector<std::string>{"OnKey 27", "OnKey 27"}));
}
