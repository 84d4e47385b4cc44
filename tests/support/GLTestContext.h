#pragma once
// A real Mesa GL context for drawing tests: SDL's offscreen driver (an EGL pbuffer, no display).
// The surface keeps its creation size, so create it at the size the test reads back.
#include <SDL2/SDL.h>
#include <GL/gl.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

class GLTestContext {
  public:
    GLTestContext(int width = 64, int height = 64) : m_nWidth(width), m_nHeight(height) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        m_pWindow = SDL_CreateWindow("test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!m_pWindow) return;
        m_context = SDL_GL_CreateContext(m_pWindow);
        if (m_context) SDL_GL_MakeCurrent(m_pWindow, m_context);
    }
    ~GLTestContext() {
        if (m_context) SDL_GL_DeleteContext(m_context);
        if (m_pWindow) SDL_DestroyWindow(m_pWindow);
        // The video subsystem stays up: unloading the GL driver hides its allocations from the leak checker.
    }
    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

    bool Ok() const { return m_context != nullptr; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }

    // RGB of the pixel at (x, y), y counted from the bottom as GL does.
    uint32_t PixelRGB(int x, int y) const {
        uint8_t p[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    std::vector<uint8_t> ReadRGB() const {
        std::vector<uint8_t> rgb(size_t(m_nWidth) * m_nHeight * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, m_nWidth, m_nHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }

  private:
    int m_nWidth, m_nHeight;
    SDL_Window* m_pWindow = nullptr;
    SDL_GLContext m_context = nullptr;
};
