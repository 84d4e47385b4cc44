#include "DirectInput.h"
#include "GameWindow.h"
#include "LogCapture.h"
#include "MessageBox.h"
#include "ResourceLocation.h"
#include "Shell.h"
#include "ShellOpen.h"
#include "SingleInstance.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What the program writes to stderr while the object lives.
class StderrCapture {
  public:
    explicit StderrCapture(std::string path) : m_strPath(std::move(path)) {
        fflush(stderr);
        m_nSaved = dup(2);
        const int fd = open(m_strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() { Stop(); }
    std::string Stop() {
        if (m_nSaved >= 0) {
            fflush(stderr);
            dup2(m_nSaved, 2);
            close(m_nSaved);
            m_nSaved = -1;
        }
        std::ifstream f(m_strPath);
        std::stringstream text;
        text << f.rdbuf();
        return text.str();
    }

  private:
    std::string m_strPath;
    int m_nSaved = -1;
};

std::vector<std::string>* g_pBoxes = nullptr;
void RecordBox(const char* caption, const char* text) {
    if (g_pBoxes) g_pBoxes->push_back(std::string(caption) + "|" + text);
}

class GameMainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/wl_app_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_strDir = tmpl;
        setenv("WENDLOCH_SETTINGS", (m_strDir + "/settings").c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ResetShellHooks();
        CWShellHooks& h = ShellHooks();
        h.setPickerClient = [this](const CWRect& r) {
            Log("client " + std::to_string(r.right) + "x" + std::to_string(r.bottom));
        };
        h.addPathLocation = [this](const char* p) { Log(std::string("path ") + p); };
        h.addPackFileLocation = [this](const char* p) { Log(std::string("pack ") + p); };
        h.loadSceneFile = [this](const char* name) {
            Log(std::string("load ") + name);
            return true;
        };
        h.sceneDelete = [this](int mask) {
            Log("delete " + std::to_string(mask) +
                (g_pGameWindow && g_pGameWindow->HasContext() ? " with context" : " without context"));
        };
        h.setPickerMouse = [this](int x, int y) {
            Log("mouse " + std::to_string(x) + " " + std::to_string(y));
        };
        h.runFrame = [this] {
            PollDirectInput();
            if (m_DrawFrame) m_DrawFrame(m_nFrame);
        };
        g_pBoxes = &m_Boxes;
        SetMessageBoxHandler(RecordBox);
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        g_pBoxes = nullptr;
        ResetShellHooks();
        unsetenv("WENDLOCH_SETTINGS");
        (void)system(("rm -rf '" + m_strDir + "'").c_str());
    }

    void Log(const std::string& s) { m_Log.push_back(s); }
    bool Logged(const std::string& s) const {
        return std::find(m_Log.begin(), m_Log.end(), s) != m_Log.end();
    }

    // Runs the game headless for `frames` frames; the picture of the last one is kept.
    int RunHeadless(int frames) {
        CWStartOptions o;
        o.bHeadless = true;
        o.strDevFolder = m_strDir;
        o.beforeFrame = [this](int frame) {
            m_nFrame = frame;
            if (m_BeforeFrame) m_BeforeFrame(frame);
        };
        o.afterFrame = [this, frames](int frame) {
            ++m_nFramesRun;
            m_nPresents = g_pGameWindow->PresentCount();
            if (frame + 1 < frames) return;
            g_pGameWindow->ReadPixelsRGB(m_Pixels);
            g_pGameWindow->PostQuitMessage();
        };
        int rc = GameMain(o);
        return rc;
    }
    uint32_t Pixel(int x, int y) const {
        size_t i = (size_t(y) * 1024 + size_t(x)) * 3;
        if (i + 2 >= m_Pixels.size()) return 0xFFFFFFFFu;
        return (uint32_t(m_Pixels[i]) << 16) | (uint32_t(m_Pixels[i + 1]) << 8) | m_Pixels[i + 2];
    }
    static void FillRect(int x, int y, int w, int h, float r, float g, float b) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(x, y, w, h);
        glClearColor(r, g, b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }

    std::string m_strDir;
    std::vector<std::string> m_Log, m_Boxes;
    std::function<void(int)> m_BeforeFrame, m_DrawFrame;
    int m_nFrame = 0, m_nFramesRun = 0, m_nPresents = 0;
    std::vector<uint8_t> m_Pixels;
};

} // namespace

TEST_F(GameMainTest, StartsInOrderDrawsWithoutClearingAndShutsDownWithTheContextAlive) {
    m_DrawFrame = [](int frame) {
        if (frame == 0) FillRect(0, 0, 1024, 768, 0.0f, 0.0f, 1.0f);
        if (frame == 1) FillRect(100, 50, 10, 10, 1.0f, 0.0f, 0.0f);
    };
    ASSERT_EQ(RunHeadless(3), 0);
    EXPECT_TRUE(m_Boxes.empty());
    EXPECT_EQ(m_nFramesRun, 3);
    ASSERT_EQ(m_Pixels.size(), 1024u * 768u * 3u);
    // The frames draw over the picture of the frame before: the colour buffer is never cleared.
    EXPECT_EQ(Pixel(105, 55), 0xFF0000u);
    EXPECT_EQ(Pixel(0, 0), 0x0000FFu);
    EXPECT_EQ(Pixel(1023, 767), 0x0000FFu);

    std::vector<std::string> expected{"client 1024x768", "path " + m_strDir + "/"};
    for (int i = 1; i <= 14; ++i) {
        char name[32];
        snprintf(name, sizeof name, "pack frm%02d.jxd", i);
        expected.push_back(name);
    }
    expected.insert(expected.end(), {"pack pers.jxd", "pack objects.jxd", "pack common.jxd", "load start.XML",
                                     "delete 255 with context"});
    EXPECT_EQ(m_Log, expected);
    EXPECT_EQ(g_pGameWindow, nullptr);
}

TEST_F(GameMainTest, AFrameTheSceneSkipsIsNotShown) {
    ShellHooks().skipFrames = [this] { return m_nFrame == 1 ? 1 : 0; };
    std::vector<int> presents;
    m_BeforeFrame = [&](int) { presents.push_back(m_nPresents); };
    ASSERT_EQ(RunHeadless(4), 0);
    // Shown after frames 0, 2 and 3, not after 1.
    EXPECT_EQ(presents, (std::vector<int>{0, 1, 1, 2}));
    EXPECT_EQ(m_nPresents, 3);
}

TEST_F(GameMainTest, CloseAppEndsTheProgramAfterTheCurrentFrame) {
    m_DrawFrame = [](int frame) {
        if (frame == 1) CloseApp();
    };
    ASSERT_EQ(RunHeadless(100), 0);
    EXPECT_EQ(m_nFramesRun, 2);
    EXPECT_TRUE(Logged("delete 255 with context"));
}

TEST_F(GameMainTest, InputOfAFrameArrivesBeforeTheFrameRuns) {
    uint8_t keyDuringFrame[3] = {};
    int motion[3] = {};
    m_BeforeFrame = [](int frame) {
        SDL_Event e;
        SDL_zero(e);
        if (frame == 1) {
            e.type = SDL_KEYDOWN;
            e.key.keysym.scancode = SDL_SCANCODE_UP;
            e.key.keysym.sym = SDLK_UP;
            SDL_PushEvent(&e);
            SDL_zero(e);
            e.type = SDL_MOUSEMOTION;
            e.motion.x = 5;
            e.motion.y = 767;
            e.motion.xrel = 5;
            e.motion.yrel = 767;
            SDL_PushEvent(&e);
        }
        if (frame == 2) {
            e.type = SDL_KEYUP;
            e.key.keysym.scancode = SDL_SCANCODE_UP;
            e.key.keysym.sym = SDLK_UP;
            SDL_PushEvent(&e);
        }
    };
    m_DrawFrame = [&](int frame) {
        keyDuringFrame[frame] = GetInputCells().pKeys[0xC8];
        motion[frame] = *GetInputCells().pMouseY;
    };
    ASSERT_EQ(RunHeadless(3), 0);
    EXPECT_EQ(keyDuringFrame[0], 0);
    EXPECT_EQ(keyDuringFrame[1], 0x80);
    EXPECT_EQ(keyDuringFrame[2], 0);
    EXPECT_EQ(motion[1], 767);
    EXPECT_EQ(motion[2], 0);
    EXPECT_TRUE(Logged("mouse 5 1"));
}

TEST_F(GameMainTest, NoAudioDeviceIsFatal) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    int rc = RunHeadless(3);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(m_Boxes, (std::vector<std::string>{"ERROR|Failed to find audio hardware."}));
    EXPECT_EQ(m_nFramesRun, 0);
    EXPECT_FALSE(Logged("load start.XML"));
    EXPECT_EQ(g_pGameWindow, nullptr);
}

TEST_F(GameMainTest, ASecondStartHandsOverWithoutTouchingTheDisplay) {
    std::string path = m_strDir + "/wendloch.socket";
    CWSingleInstance running(path);
    ASSERT_FALSE(running.HandOver());
    bool bDialog = false;
    ShellHooks().runSettingsDialog = [&](bool) {
        bDialog = true;
        return 1;
    };
    CWStartOptions o;
    o.strInstancePath = path;
    EXPECT_EQ(GameMain(o), 0);
    EXPECT_FALSE(bDialog);
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
    EXPECT_TRUE(running.PollShowRequest());
}

TEST_F(GameMainTest, CancellingTheSettingsEndsWithOneAndTheSwitchIsPassedOn) {
    std::vector<bool> switches;
    ShellHooks().runSettingsDialog = [&](bool bSwitch) {
        switches.push_back(bSwitch);
        return 2;
    };
    CWStartOptions o;
    o.strInstancePath = m_strDir + "/wendloch.socket";
    o.args = {"/s"};
    EXPECT_EQ(GameMain(o), 1);
    o.args = {"/S"};
    EXPECT_EQ(GameMain(o), 1);
    EXPECT_EQ(switches, (std::vector<bool>{true, false}));
    EXPECT_FALSE(Logged("load start.XML"));
}

TEST_F(GameMainTest, ShellExecuteOpensFilesOfTheGameFolder) {
    static std::vector<std::string> launched;
    launched.clear();
    SetShellLauncher([](const std::vector<std::string>& argv) {
        launched.push_back(argv.at(1));
        return true;
    });
    SetGameFolder(m_strDir);
    FILE* f = fopen((m_strDir + "/manual.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    LogCapture log;
    ShellExecute("manual.txt");
    ShellExecute("../manual.txt");
    ShellExecute(nullptr);
    SetShellLauncher(nullptr);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_NE(launched[0].find("/manual.txt"), std::string::npos);
    EXPECT_TRUE(log.Has("ShellExecute refused: ../manual.txt"));
}

TEST_F(GameMainTest, TheDevelopmentFolderIsSearchedBeforeThePacks) {
    ShellHooks().addPathLocation = nullptr;
    ShellHooks().addPackFileLocation = nullptr;
    ClearResourceLocations();
    ASSERT_EQ(RunHeadless(1), 0);
    ASSERT_EQ(g_ResourceLocations.m_nCount, 18);
    EXPECT_EQ(g_ResourceLocations.m_pItems[0].m_nKind, PATH);
    EXPECT_STREQ(g_ResourceLocations.m_pItems[0].m_strName, (m_strDir + "/").c_str());
    EXPECT_EQ(g_ResourceLocations.m_pItems[1].m_nKind, PACKFILE);
    EXPECT_STREQ(g_ResourceLocations.m_pItems[1].m_strName, "frm01.jxd");
    EXPECT_STREQ(g_ResourceLocations.m_pItems[14].m_strName, "frm14.jxd");
    EXPECT_STREQ(g_ResourceLocations.m_pItems[17].m_strName, "common.jxd");
    ClearResourceLocations();
}

// A start that cannot go on ends with exit code 1 and says why on stderr, also where a box shows
// it; the text names what is missing.
TEST_F(GameMainTest, AFailedStartEndsWithAFailureAndSaysWhy) {
    struct Case {
        const char* what;
        bool bHeadless;
        std::function<void()> arrange;
        const char* box; // "" for none
        std::string err;
    } const cases[] = {
        {"no sound device", true, [] { setenv("SDL_AUDIODRIVER", "no-such-driver", 1); },
         "ERROR|Failed to find audio hardware.", "ERROR: Failed to find audio hardware.\n"},
        {"no first scene file", true,
         [this] { ShellHooks().loadSceneFile = [](const char*) { return false; }; },
         "ERROR|The first scene file \"start.XML\" was not found in DIR/.",
         "ERROR: The first scene file \"start.XML\" was not found in DIR/.\n"},
        {"a first scene file that cannot be read", true,
         [this] {
             std::ofstream(m_strDir + "/start.XML") << "<scene>";
             ShellHooks().addPathLocation = nullptr;
             ShellHooks().addPackFileLocation = nullptr;
             ShellHooks().loadSceneFile = [](const char*) {
                 WriteLog("line 1, column 7: no element found");
                 return false;
             };
         },
         "ERROR|The first scene file \"start.XML\" in DIR/ cannot be read: line 1, column 7: no element "
         "found",
         "ERROR: The first scene file \"start.XML\" in DIR/ cannot be read: line 1, column 7: no element "
         "found\n"},
        {"no display for an interactive start", false,
         [] {
             unsetenv("DISPLAY");
             unsetenv("WAYLAND_DISPLAY");
             unsetenv("SDL_VIDEODRIVER");
         },
         "",
         "No display to show the game on: DISPLAY and WAYLAND_DISPLAY are not set. Start it in a desktop "
         "session, or run it without a display with wendloch-headless.\n"},
        {"an offscreen driver for an interactive start", false,
         [] {
             setenv("DISPLAY", ":0", 1);
             setenv("SDL_VIDEODRIVER", "offscreen", 1);
         },
         "",
         "No display to show the game on: SDL_VIDEODRIVER=offscreen shows no window. Start it in a desktop "
         "session, or run it without a display with wendloch-headless.\n"},
    };
    const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    std::vector<std::pair<bool, std::string>> saved;
    for (const char* n : names)
        saved.emplace_back(getenv(n) != nullptr, getenv(n) ? getenv(n) : "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        m_Boxes.clear();
        m_nFramesRun = 0;
        c.arrange();
        StderrCapture err(m_strDir + "/stderr.txt");
        int rc = 0;
        if (c.bHeadless) {
            rc = RunHeadless(3);
        } else {
            CWStartOptions o;
            o.strInstancePath = m_strDir + "/wendloch.socket";
            rc = GameMain(o);
        }
        std::string text = err.Stop();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ClearResourceLocations();
        EXPECT_EQ(rc, 1);
        auto withDir = [this](std::string t) {
            for (size_t at = t.find("DIR"); at != std::string::npos; at = t.find("DIR", at + 1))
                t.replace(at, 3, m_strDir);
            return t;
        };
        EXPECT_EQ(text, withDir(c.err));
        EXPECT_EQ(m_Boxes, *c.box ? std::vector<std::string>{withDir(c.box)} : std::vector<std::string>{});
        EXPECT_EQ(m_nFramesRun, 0);
        EXPECT_EQ(g_pGameWindow, nullptr);
        TearDown();
    }
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i].first)
            setenv(names[i], saved[i].second.c_str(), 1);
        else
            unsetenv(names[i]);
    }
}
