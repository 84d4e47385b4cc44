#include "DirectInput.h"
#include "GameWindow.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

TEST(GameWindowMapping, WindowPointsMapIntoThePictureKeepingItsAspect) {
    CWGameWindow w;
    // No window: the picture size comes from Create's arguments only.
    struct Case {
        int dw, dh, ww, wh; // drawable and window size
        int wx, wy;         // window point
        int px, py;         // picture pixel
    } cases[] = {
        {1024, 768, 1024, 768, 0, 0, 0, 0},
        {1024, 768, 1024, 768, 1023, 767, 1023, 767},
        {1920, 1080, 1920, 1080, 240, 0, 0, 0}, // bars left and right: 1440 wide
        {1920, 1080, 1920, 1080, 1679, 1079, 1023, 767},
        {1920, 1080, 1920, 1080, 960, 540, 512, 384},
        {1920, 1080, 1920, 1080, 10, 10, 0, 7}, // on the bar: clamped to the edge
        {1920, 1080, 1920, 1080, 1900, 10, 1023, 7},
        {2048, 1536, 1024, 768, 512, 384, 512, 384}, // high-density display
        {800, 600, 800, 600, 400, 300, 512, 384},    // picture larger than the window
    };
    w.Create(nullptr, 0, 0, true); // fails without video; only sets the picture size
    for (const Case& c : cases) {
        CWGameWindow win;
        win.SetOutputSizeForTest(c.dw, c.dh, c.ww, c.wh);
        win.Create(nullptr, 1024, 768, true);
        int px = -1, py = -1;
        win.WindowToPicture(c.wx, c.wy, px, py);
        EXPECT_EQ(px, c.px) << c.dw << "x" << c.dh << " at " << c.wx << "," << c.wy;
        EXPECT_EQ(py, c.py) << c.dw << "x" << c.dh << " at " << c.wx << "," << c.wy;
    }
}

TEST(GameWindow, DrawsIntoItsOwnRenderbuffersAndPresents) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    CWGameWindow w;
    ASSERT_TRUE(w.InitVideo());
    ASSERT_TRUE(w.Create("Wendloch", 64, 48, true));
    ASSERT_TRUE(w.CreateContext());
    ASSERT_TRUE(w.CreateFramebuffer(64, 48));

    // The picture has depth and stencil of its own.
    GLint depth = 0, stencil = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    EXPECT_EQ(depth, 24);
    EXPECT_EQ(stencil, 8);
    // Texture names stay free for the texture host.
    GLuint tex = 0;
    glGenTextures(1, &tex);
    EXPECT_EQ(tex, 1u);
    glDeleteTextures(1, &tex);

    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 4, 4);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    w.Present();
    EXPECT_EQ(w.PresentCount(), 1);
    // Present keeps the game's state and its picture.
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    glDisable(GL_SCISSOR_TEST);
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(w.ReadPixelsRGB(rgb));
    ASSERT_EQ(rgb.size(), 64u * 48u * 3u);
    EXPECT_EQ(rgb[0], 255); // bottom-left: red
    EXPECT_EQ(rgb[1], 0);
    size_t top = (size_t(47) * 64 + 63) * 3; // top-right: green
    EXPECT_EQ(rgb[top], 0);
    EXPECT_EQ(rgb[top + 1], 255);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    w.DeleteFramebuffer();
    w.DeleteContext();
    w.Destroy();
}

TEST(GameWindow, EventsBecomeMessagesAndInput) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    CWGameWindow w;
    ASSERT_TRUE(w.InitVideo());
    ASSERT_TRUE(w.Create("Wendloch", 1024, 768, true));
    CWMessage msg;
    while (w.PeekMessage(msg)) {
    }
    InputReset();
    InitDirectInput();

    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    e.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&e);
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 10;
    e.motion.y = 20;
    e.motion.xrel = 10;
    e.motion.yrel = 20;
    SDL_PushEvent(&e);
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED; // a repeat changes nothing
    SDL_PushEvent(&e);
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
    w.PostQuitMessage();

    std::vector<CWMessage> got;
    while (w.PeekMessage(msg)) {
        if (msg.type != CWMessageType::Other) got.push_back(msg);
        if (msg.type == CWMessageType::Quit) break;
    }
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].type, CWMessageType::KeyDown);
    EXPECT_EQ(got[0].nKey, 0x1B);
    EXPECT_EQ(got[1].type, CWMessageType::MouseMove);
    EXPECT_EQ(got[1].nX, 10);
    EXPECT_EQ(got[1].nY, 20);
    // Activation comes before the focus, deactivation before its loss, as the window procedure
    // gets them.
    EXPECT_EQ(got[2].type, CWMessageType::Activate);
    EXPECT_TRUE(got[2].bActive);
    EXPECT_EQ(got[3].type, CWMessageType::SetFocus);
    EXPECT_EQ(got[4].type, CWMessageType::Activate);
    EXPECT_FALSE(got[4].bActive);
    EXPECT_EQ(got[5].type, CWMessageType::KillFocus);
    EXPECT_EQ(got[6].type, CWMessageType::Quit);

    PollDirectInput();
    EXPECT_EQ(GetInputCells().pKeys[0x01], 0x80);
    EXPECT_EQ(*GetInputCells().pMouseX, 10);
    EXPECT_EQ(*GetInputCells().pMouseY, 20);
    ReleaseDirectInput();
}
