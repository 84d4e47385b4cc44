// Closing the window while a script never returns: the run stops and the main loop ends.
#include "Driver.h"
#include "GameEngine.h"
#include "GameWindow.h"
#include "Plix.h"
#include "Shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

class ScriptPollTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        scInstall_Compiler();
        scInit_Engine();
        scCancel_Stop();
    }
    void TearDown() override {
        scSet_Poll_Hook(nullptr);
        scCancel_Stop();
    }
};

TEST_F(ScriptPollTest, ClosingTheWindowStopsAnEndlessHandlerAndTheLoop) {
    auto engine = std::make_unique<CWGameEngine>(true);
    CWShell& shell = engine->m_Shell;
    shell.pWindow = std::make_unique<CWGameWindow>();
    CWGameWindow& w = *shell.pWindow;
    ASSERT_TRUE(w.InitVideo());
    ASSERT_TRUE(w.Create("Wendloch", 64, 48, true));
    CWMessage msg;
    while (w.PeekMessage(msg)) {
    }
    InstallScriptPoll(shell);

    scScript* script = scCompile_Text("int handler() { for (;;); return 1; }\nexport handler;");
    ASSERT_TRUE(script) << scErrorMsg;
    scInstance* instance = scCreate_Instance(script);
    ASSERT_TRUE(instance);
    // Nothing asked to close: the hook finds nothing to do.
    PollDuringScripts(&shell);
    EXPECT_FALSE(scStop_Requested());

    w.PushCloseForTest();
    scErrorNo = 0;
    scCall_Instance(instance, scGet_Symbol(instance, "handler"));
    EXPECT_EQ(scErrorNo, 101);
    EXPECT_NE(std::string(scErrorMsg).find("script stopped"), std::string::npos) << scErrorMsg;
    EXPECT_TRUE(scStop_Requested());

    // The main loop ends before it takes another message.
    CWStartOptions options;
    RunMainLoop(*engine, options);
    // The close is still queued for whoever looks next.
    bool bClose = false;
    while (w.PeekMessage(msg))
        bClose = bClose || msg.type == CWMessageType::Close;
    EXPECT_TRUE(bClose);

    scCancel_Stop();
    scFree_Instance(instance);
    scFree_Script(script);
    w.Destroy();
    scSet_Poll_Hook(nullptr);
    engine.reset();
}

} // namespace
