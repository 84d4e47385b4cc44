/*
 * Drives GameMain from start to exit inside the test process and checks exit codes, message boxes,
 * stderr text, drawn pixels and the state left in the engine. The fixture makes a temporary folder
 * with a minimal start scene and owns the engine, so scene, sound and shell can still be inspected
 * after GameMain returns. Headless runs go through RunHeadless, whose hooks call the test's
 * m_BeforeFrame and m_AfterFrame and post the quit message after the last wanted frame.
 * Interactive starts call GameMain directly with a fake settings dialog and adjusted display
 * variables. Environment variables, log sink, box handler and resource list are process-wide, so
 * each change has to be undone for the next test.
 */
#include "AudioDevice.h"
#include "DirectInput.h"
#include "GameEngine.h"
#include "GameObject.h"
#include "GameWindow.h"
#include "KeyCodes.h"
#include "LogCapture.h"
#include "MessageBox.h"
#include "TextureHost.h"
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
    // Works on descriptor 2 itself, so C stdio, C++ streams and libraries are all caught. The
    // flush comes first because text still buffered from before would otherwise land in the file.
    explicit StderrCapture(std::string path) : m_strPath(std::move(path)) {
        fflush(stderr);
        m_nSaved = dup(2);
        const int fd = open(m_strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() { Stop(); }
    // Restores the real stderr on the first call only, then returns the whole file. A test can
    // call it early to read the text; the destructor's second call finds m_nSaved at -1 and leaves
    // the descriptors alone.
    std::string Stop() {
        if (m_nSaved >= 0) {
            // Pushes buffered text into the file while descriptor 2 still points there; after the
            // dup2 it would go to the real stderr and be missing from the result.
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

// The box handler is a plain function without a context argument, so the running fixture's list is
// reached through this pointer. It is null outside SetUp and TearDown, and boxes are then ignored.
std::vector<std::string>* g_pBoxes = nullptr;
void RecordBox(const char* caption, const char* text) {
    if (g_pBoxes) g_pBoxes->push_back(std::string(caption) + "|" + text);
}

// A start-up scene with one static object that draws nothing, so its load and its deletion can
// be seen.
const char kStartScene[] =
    "<scene><static_objects><object name=\"probe\"><position owner_bone_id=\"0\" "
    "bonecount=\"1\"><bones><bone bone_id=\"0\" parent_bone_id=\"-1\"><position x=\"0\" "
    "y=\"0\" z=\"0\"/></bone></bones></position></object></static_objects></scene>";

// Holds one engine and one temporary folder per test. AFailedStartEndsWithAFailureAndSaysWhy also
// calls SetUp and TearDown itself for each of its cases, so both must work when repeated on the
// same object.
class GameMainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the generated name into this buffer, which is why it is a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/wl_app_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_strDir = tmpl;
        setenv("WENDLOCH_SETTINGS", (m_strDir + "/settings").c_str(), 1);
        // SDL's dummy driver lets the audio device open on machines without sound hardware. Tests
        // that want a failure override it after SetUp has run.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        FILE* f = fopen((m_strDir + "/start.XML").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(kStartScene, f);
        fclose(f);
        ClearResourceLocations();
        // Destroys an earlier engine before the next is built. Assigning the new one directly
        // would construct it while the old one was still alive, which matters when SetUp runs a
        // second time.
        m_pEngine.reset();
        m_pEngine = std::make_unique<CWGameEngine>(true);
        // Whether the context is still there when the start scene's object goes.
        g_pBoxes = &m_Boxes;
        SetMessageBoxHandler(RecordBox);
    }
    void TearDown() override {
        // The handler goes before the pointer it uses, and both go before the fixture's list is
        // destroyed.
        SetMessageBoxHandler(nullptr);
        g_pBoxes = nullptr;
        m_pEngine.reset();
        ClearResourceLocations();
        unsetenv("WENDLOCH_SETTINGS");
        (void)system(("rm -rf '" + m_strDir + "'").c_str());
    }

    void Log(const std::string& s) { m_Log.push_back(s); }
    // The shut-down emptied the scene (its objects are dropped, not deleted), its queue and the
    // caches. It does so before the window and its context go (GameMain).
    void ExpectShutDown() {
        // Reads the engine after GameMain has returned, so it belongs at the end of a test. It
        // also ends the probe's life: call it once, and do not touch m_pProbe afterwards.
        SCENE& s = Engine().m_Scene;
        EXPECT_EQ(s.m_StaticObjects.GetCount() + s.m_DynamicObjects.GetCount() +
                      s.m_InterfaceObjects.GetCount(),
                  0);
        // The probe is found after frame 0, so a null pointer means that the start scene never
        // loaded or no frame ran.
        ASSERT_NE(m_pProbe, nullptr);
        EXPECT_EQ(s.GetQueuedCount(), 0);
        // A negative index means not found. RunHeadless put a texture of this name in the cache
        // after frame 0, so its absence shows that the cache was emptied and had not merely stayed
        // unused.
        EXPECT_LT(g_TextureHost.FindTexture("probe"), 0);
        EXPECT_EQ(Engine().m_Shell.pWindow, nullptr);
        // The scene let go of the object without deleting it, which leaves this pointer as its
        // owner.
        delete m_pProbe;
    }
    bool Logged(const std::string& s) const {
        return std::find(m_Log.begin(), m_Log.end(), s) != m_Log.end();
    }
    CWGameEngine& Engine() { return *m_pEngine; }

    // Runs the game headless for `frames` frames; the picture of the last one is kept.
    int RunHeadless(int frames) {
        CWStartOptions o;
        o.bHeadless = true;
        o.strDevFolder = m_strDir;
        // Runs before the frame's input poll and drawing, so what a test queues or draws here
        // belongs to that same frame.
        o.beforeFrame = [this](int frame) {
            m_nFrame = frame;
            if (m_BeforeFrame) m_BeforeFrame(frame);
        };
        // Frames count from 0: with frames = 3 the calls for 0 and 1 return early and the call for
        // 2 reads the picture and posts the quit. A run ended sooner, as by CloseApp, leaves
        // m_Pixels empty.
        o.afterFrame = [this, frames](int frame) {
            if (frame == 0) {
                m_pProbe = Engine().m_Scene.FindObjectByName("probe");
                // A cached texture, made while the context is current.
                const uint8_t px[16] = {};
                g_TextureHost.CreateTextureFromPixels("probe", 0, 2, 2, 32, px);
            }
            ++m_nFramesRun;
            CWGameWindow* w = Engine().m_Shell.pWindow.get();
            // Stored before m_AfterFrame runs, so that hook sees the count including this frame,
            // while m_BeforeFrame of the next frame still sees the same value.
            m_nPresents = w->PresentCount();
            if (m_AfterFrame) m_AfterFrame(frame);
            if (frame + 1 < frames) return;
            // Must happen here, while window and context exist; both are gone once GameMain
            // returns.
            w->ReadPixelsRGB(m_Pixels);
            w->PostQuitMessage();
        };
        // Notes how many resource locations were registered at the moment the start scene began to
        // load, which proves the order of the two steps. The sink captures this fixture, so the
        // previous one is put back as soon as GameMain returns.
        LogSink previous = SetLogSink([this](const char* text) {
            if (std::string(text) == "Start loading start.XML")
                Log("load start.XML after " + std::to_string(g_ResourceLocations.m_nCount) + " sources");
        });
        int rc = GameMain(o, Engine());
        SetLogSink(previous);
        return rc;
    }
    // Packs a pixel as 0xRRGGBB from rows of 1024 pixels with 3 bytes each: (105, 55) starts at
    // byte (55 * 1024 + 105) * 3 = 169275. Outside the picture, or when none was read, it gives
    // 0xFFFFFFFF, which no 24-bit colour can equal.
    uint32_t Pixel(int x, int y) const {
        size_t i = (size_t(y) * 1024 + size_t(x)) * 3;
        if (i + 2 >= m_Pixels.size()) return 0xFFFFFFFFu;
        return (uint32_t(m_Pixels[i]) << 16) | (uint32_t(m_Pixels[i + 1]) << 8) | m_Pixels[i + 2];
    }
    // Fills through the scissor test because glClear ignores geometry but respects the scissor
    // box. Coordinates start at the lower left, as glScissor has them, and a current context is
    // needed. The test is switched off again so that the game's own drawing is not clipped.
    static void FillRect(int x, int y, int w, int h, float r, float g, float b) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(x, y, w, h);
        glClearColor(r, g, b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }

    std::string m_strDir;
    std::unique_ptr<CWGameEngine> m_pEngine;
    GAME_OBJECT* m_pProbe = nullptr; // the start scene's object once loaded
    std::vector<std::string> m_Log, m_Boxes;
    std::function<void(int)> m_BeforeFrame, m_AfterFrame;
    int m_nFrame = 0, m_nFramesRun = 0, m_nPresents = 0;
    std::vector<uint8_t> m_Pixels;
};

// The settings dialog's part: records the switch and gives the set answer.
// Sets (or, with null, removes) an environment variable for a scope.
class ScopedEnv {
  public:
    // Copies the old value at once, since the pointer from getenv may become invalid when the
    // variable is changed. m_bHad keeps an unset variable apart from one set to an empty value, so
    // the destructor can restore either.
    ScopedEnv(const char* name, const char* value) : m_strName(name) {
        const char* old = getenv(name);
        m_bHad = old != nullptr;
        if (old) m_strOld = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_bHad)
            setenv(m_strName.c_str(), m_strOld.c_str(), 1);
        else
            unsetenv(m_strName.c_str());
    }
    // A copy would restore the variable twice, the second time perhaps over a newer value.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string m_strName, m_strOld;
    bool m_bHad = false;
};

struct FakeSettingsDialog : ISettingsDialog {
    explicit FakeSettingsDialog(int answer) : nAnswer(answer) {}
    // Keeps the argument of each call, so an empty list also proves that the dialog was never run.
    int Run(bool bSwitch) override {
        switches.push_back(bSwitch);
        return nAnswer;
    }
    int nAnswer;
    std::vector<bool> switches;
};

} // namespace

TEST_F(GameMainTest, StartsInOrderDrawsWithoutClearingAndShutsDownWithTheContextAlive) {
    // Drawn between the frames: the frames themselves never clear the colour buffer.
    m_BeforeFrame = [](int frame) {
        // Blue everywhere in frame 0 and a red square in frame 1. Both must still be there after
        // frame 2, for which nothing is filled; a clear in any later frame would wipe them out.
        if (frame == 0) FillRect(0, 0, 1024, 768, 0.0f, 0.0f, 1.0f);
        if (frame == 1) FillRect(100, 50, 10, 10, 1.0f, 0.0f, 0.0f);
    };
    ASSERT_EQ(RunHeadless(3), 0);
    EXPECT_TRUE(m_Boxes.empty());
    EXPECT_EQ(m_nFramesRun, 3);
    ASSERT_EQ(m_Pixels.size(), 1024u * 768u * 3u);
    // The square covers x 100 to 109 and y 50 to 59, so this point lies inside it. The two corners
    // that follow show that the blue survived at both ends of the picture.
    EXPECT_EQ(Pixel(105, 55), 0xFF0000u);
    EXPECT_EQ(Pixel(0, 0), 0x0000FFu);
    EXPECT_EQ(Pixel(1023, 767), 0x0000FFu);

    // The picker learnt the client area, the sources were registered before the start scene was
    // read, and the shut-down emptied the scene and the caches.
    const CWClientRect& rc = Engine().m_Picker.m_rcClient;
    EXPECT_EQ(std::vector<int>({rc.left, rc.top, rc.right, rc.bottom}), std::vector<int>({0, 0, 1024, 768}));
    // One folder, fourteen numbered packs and three named ones make 18 sources, the number
    // expected in the log entry below.
    std::vector<std::string> expected{"path " + m_strDir + "/"};
    for (int i = 1; i <= 14; ++i) {
        char name[32];
        snprintf(name, sizeof name, "pack frm%02d.jxd", i);
        expected.push_back(name);
    }
    expected.insert(expected.end(), {"pack pers.jxd", "pack objects.jxd", "pack common.jxd"});
    std::vector<std::string> sources;
    for (int32_t i = 0; i < g_ResourceLocations.m_nCount; ++i) {
        const CWResourceLocation& l = g_ResourceLocations.m_pItems[i];
        sources.push_back(std::string(l.m_nKind == PATH ? "path " : "pack ") + l.m_strName.c_str());
    }
    EXPECT_EQ(sources, expected);
    // A single entry shows that the scene was read once, and the 18 that no source was added after
    // it.
    EXPECT_EQ(m_Log, (std::vector<std::string>{"load start.XML after 18 sources"}));
    ExpectShutDown();
}

TEST_F(GameMainTest, SoundsLetGoBeforeTheAudioDeviceCloses) {
    ASSERT_EQ(RunHeadless(1), 0);
    // Mixing stopped and every stream released by the shut-down; later openings fail.
    EXPECT_TRUE(Engine().m_Sound.IsShutDown());
    EXPECT_TRUE(Engine().m_Sound.StreamSlots().empty());
    EXPECT_FALSE(IsAudioDeviceOpen());
}

TEST_F(GameMainTest, AFrameTheSceneSkipsIsNotShown) {
    std::vector<int> presents;
    // Each entry is the count stored after the frame before, so the list lags by one: 0 before
    // frame 0, 1 after frame 0, still 1 after the skipped frame 1, and 2 after frame 2. The last
    // frame shows only in the final m_nPresents of 3.
    m_BeforeFrame = [&](int frame) {
        presents.push_back(m_nPresents);
        // The pass of frame 1 skips its drawing and leaves one more to skip: it is not shown.
        if (frame == 1) Engine().m_Scene.m_nSkipFrames = 2;
    };
    ASSERT_EQ(RunHeadless(4), 0);
    // Shown after frames 0, 2 and 3, not after 1.
    EXPECT_EQ(presents, (std::vector<int>{0, 1, 1, 2}));
    EXPECT_EQ(m_nPresents, 3);
}

TEST_F(GameMainTest, CloseAppEndsTheProgramAfterTheCurrentFrame) {
    m_AfterFrame = [](int frame) {
        if (frame == 1) CloseApp();
    };
    // The limit of 100 is only a stop in case CloseApp has no effect; the run should end after
    // frames 0 and 1.
    ASSERT_EQ(RunHeadless(100), 0);
    EXPECT_EQ(m_nFramesRun, 2);
    ExpectShutDown();
}

TEST_F(GameMainTest, InputOfAFrameArrivesBeforeTheFrameRuns) {
    // One slot per frame of the three-frame run; running more frames would write past these
    // arrays.
    uint8_t keyDuringFrame[3] = {};
    int motion[3] = {};
    int mouse[2] = {};
    const int kUp = DikFromName("DIK_UP");
    m_BeforeFrame = [&](int frame) {
        if (frame == 1) {
            // Queued just before frame 1 and expected in the cells after it, so the poll has to
            // lie between the two hooks. The release in frame 2 must clear the key again.
            QueueKey(kUp, true);
            QueueMouseMotion(5, 767, 5, 767);
        }
        if (frame == 2) QueueKey(kUp, false);
    };
    // What the frame's poll wrote stays in the cells until the next frame.
    m_AfterFrame = [&](int frame) {
        keyDuringFrame[frame] = GetInputCells().pKeys[kUp];
        motion[frame] = *GetInputCells().pMouseY;
        if (frame == 1) {
            mouse[0] = Engine().m_Picker.m_nMouseX;
            mouse[1] = Engine().m_Picker.m_nMouseY;
        }
    };
    ASSERT_EQ(RunHeadless(3), 0);
    EXPECT_EQ(keyDuringFrame[0], 0);
    // DirectInput marks a held key with the high bit of its byte.
    EXPECT_EQ(keyDuringFrame[1], 0x80);
    EXPECT_EQ(keyDuringFrame[2], 0);
    EXPECT_EQ(motion[1], 767);
    // Motion is relative to one frame: with nothing queued for frame 2 the cell falls back to 0,
    // whereas a key would stay down until released.
    EXPECT_EQ(motion[2], 0);
    // The picker's y counts from the bottom.
    EXPECT_EQ(mouse[0], 5);
    // 768 - 767 = 1.
    EXPECT_EQ(mouse[1], 1);
}

TEST_F(GameMainTest, NoAudioDeviceIsFatal) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    int rc = RunHeadless(3);
    // Put back before the checks, so that the broken driver name is gone whatever they find.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(m_Boxes, (std::vector<std::string>{"ERROR|Failed to find audio hardware."}));
    EXPECT_EQ(m_nFramesRun, 0);
    EXPECT_TRUE(m_Log.empty()); // no start scene read
    EXPECT_EQ(Engine().m_Shell.pWindow, nullptr);
}

TEST_F(GameMainTest, ASecondStartHandsOverWithoutTouchingTheDisplay) {
    std::string path = m_strDir + "/wendloch.socket";
    CWSingleInstance running(path);
    // Nobody listens on the path yet, so the hand-over fails and this object takes the part of the
    // running game. The GameMain call below then finds it, leaves its request and ends with 0.
    ASSERT_FALSE(running.HandOver());
    FakeSettingsDialog dialog(1);
    CWStartOptions o;
    o.strInstancePath = path;
    o.pSettingsDialog = &dialog;
    EXPECT_EQ(GameMain(o, Engine()), 0);
    EXPECT_TRUE(dialog.switches.empty());
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
    EXPECT_TRUE(running.PollShowRequest());
}

TEST_F(GameMainTest, CancellingTheSettingsEndsWithOneAndTheSwitchIsPassedOn) {
    // The dialog is asked for only where a window can be seen.
    ScopedEnv display("DISPLAY", ":0"), driver("SDL_VIDEODRIVER", nullptr);
    FakeSettingsDialog dialog(2);
    CWStartOptions o;
    o.strInstancePath = m_strDir + "/wendloch.socket";
    o.pSettingsDialog = &dialog;
    o.args = {"/s"};
    // Answer 2 cancels. The two runs differ only in the case of the letter: "/s" passes true to
    // the dialog and "/S" passes false, so the switch is case-sensitive.
    EXPECT_EQ(GameMain(o, Engine()), 1);
    o.args = {"/S"};
    EXPECT_EQ(GameMain(o, Engine()), 1);
    EXPECT_EQ(dialog.switches, (std::vector<bool>{true, false}));
    // The start scene was never read.
    EXPECT_EQ(Engine().m_Scene.m_StaticObjects.GetCount(), 0);
}

TEST_F(GameMainTest, WithoutADisplayTheSettingsDialogIsNeverRun) {
    // DISPLAY is set on purpose: the driver alone has to be enough for the start to be refused.
    ScopedEnv display("DISPLAY", ":0"), driver("SDL_VIDEODRIVER", "offscreen"); // shows no window
    FakeSettingsDialog dialog(1);
    CWStartOptions o;
    o.strInstancePath = m_strDir + "/wendloch.socket";
    o.pSettingsDialog = &dialog;
    o.args = {"/s"};
    StderrCapture err(m_strDir + "/stderr.txt");
    EXPECT_EQ(GameMain(o, Engine()), 1);
    EXPECT_NE(err.Stop().find("No display to show the game on"), std::string::npos);
    EXPECT_TRUE(dialog.switches.empty());
}

TEST_F(GameMainTest, ShellExecuteOpensFilesOfTheGameFolder) {
    // Static because the launcher is a lambda without captures, which can still reach a static
    // local. It is cleared so that a repeated run in the same process starts empty.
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
    // Of the three calls only the first may launch: the second leaves the game folder and is
    // refused with a log line, and null launches nothing.
    ShellExecute("manual.txt");
    ShellExecute("../manual.txt");
    ShellExecute(nullptr);
    SetShellLauncher(nullptr);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_NE(launched[0].find("/manual.txt"), std::string::npos);
    EXPECT_TRUE(log.Has("ShellExecute refused: ../manual.txt"));
}

TEST_F(GameMainTest, TheDevelopmentFolderIsSearchedBeforeThePacks) {
    ASSERT_EQ(RunHeadless(1), 0);
    ASSERT_EQ(g_ResourceLocations.m_nCount, 18);
    EXPECT_EQ(g_ResourceLocations.m_pItems[0].m_nKind, PATH);
    EXPECT_STREQ(g_ResourceLocations.m_pItems[0].m_strName, (m_strDir + "/").c_str());
    EXPECT_EQ(g_ResourceLocations.m_pItems[1].m_nKind, PACKFILE);
    EXPECT_STREQ(g_ResourceLocations.m_pItems[1].m_strName, "frm01.jxd");
    // The folder takes index 0, so pack number n sits at index n; the three named packs follow at
    // 15 to 17.
    EXPECT_STREQ(g_ResourceLocations.m_pItems[14].m_strName, "frm14.jxd");
    EXPECT_STREQ(g_ResourceLocations.m_pItems[17].m_strName, "common.jxd");
    ClearResourceLocations();
}

// A start that cannot go on ends with exit code 1 and says why on stderr, also where a box shows
// it; the text names what is missing.
TEST_F(GameMainTest, AFailedStartEndsWithAFailureAndSaysWhy) {
    // One failing start: arrange breaks a single thing in a fresh fixture, and box and err hold
    // the exact texts expected. "DIR" in them stands for the temporary folder, whose name is not
    // known until SetUp has run.
    struct Case {
        const char* what;
        bool bHeadless;
        std::function<void()> arrange;
        const char* box; // "" for none
        std::string err;
    } const cases[] = {
        {"no sound device", true, [] { setenv("SDL_AUDIODRIVER", "no-such-driver", 1); },
         "ERROR|Failed to find audio hardware.", "ERROR: Failed to find audio hardware.\n"},
        {"no first scene file", true, [this] { std::remove((m_strDir + "/start.XML").c_str()); },
         "ERROR|The first scene file \"start.XML\" was not found in DIR/.",
         "ERROR: The first scene file \"start.XML\" was not found in DIR/.\n"},
        {"a first scene file that cannot be read", true,
         [this] { std::ofstream(m_strDir + "/start.XML") << "<scene>"; },
         // The reader's own words for the unfinished element.
         "ERROR|The first scene file \"start.XML\" in DIR/ cannot be read: line 1, column 8: no element "
         "found",
         "ERROR: The first scene file \"start.XML\" in DIR/ cannot be read: line 1, column 8: no element "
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
    // Taken before any case runs, because the display cases change these variables. The flag tells
    // an unset variable from an empty one when they are restored at the end.
    std::vector<std::pair<bool, std::string>> saved;
    for (const char* n : names)
        saved.emplace_back(getenv(n) != nullptr, getenv(n) ? getenv(n) : "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each case its own folder and engine, so damage done by one, such as the removed
        // start.XML, cannot reach the next. Box list and frame count are reset separately because
        // SetUp leaves them alone.
        SetUp();
        m_Boxes.clear();
        m_nFramesRun = 0;
        // Has to follow SetUp, which writes the scene file and sets the audio driver that the
        // cases then spoil.
        c.arrange();
        StderrCapture err(m_strDir + "/stderr.txt");
        int rc = 0;
        if (c.bHeadless) {
            rc = RunHeadless(3);
        } else {
            CWStartOptions o;
            o.strInstancePath = m_strDir + "/wendloch.socket";
            rc = GameMain(o, Engine());
        }
        // Read before TearDown deletes the folder that holds the file.
        std::string text = err.Stop();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ClearResourceLocations();
        EXPECT_EQ(rc, 1);
        // Puts the real folder in place of each "DIR", so that whole messages can be compared and
        // not just fragments.
        auto withDir = [this](std::string t) {
            for (size_t at = t.find("DIR"); at != std::string::npos; at = t.find("DIR", at + 1))
                t.replace(at, 3, m_strDir);
            return t;
        };
        EXPECT_EQ(text, withDir(c.err));
        EXPECT_EQ(m_Boxes, *c.box ? std::vector<std::string>{withDir(c.box)} : std::vector<std::string>{});
        EXPECT_EQ(m_nFramesRun, 0);
        EXPECT_EQ(Engine().m_Shell.pWindow, nullptr);
        TearDown();
    }
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i].first)
            setenv(names[i], saved[i].second.c_str(), 1);
        else
            unsetenv(names[i]);
    }
}
