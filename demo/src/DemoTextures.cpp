// Makes the demo location's texture pictures (PNG) and the save picture's alpha table.
#include "ToolImage.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int kSide = 64;

// A repeatable value noise in 0..1 from integer coordinates.
float Hash(int x, int y, int seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// Smooth noise over cells of the given size, wrapping at the picture's edge so the texture tiles.
float Smooth(int x, int y, int cell, int seed) {
    const int cells = kSide / cell;
    const float fx = float(x) / float(cell), fy = float(y) / float(cell);
    const int x0 = int(fx), y0 = int(fy);
    const float tx = fx - float(x0), ty = fy - float(y0);
    auto at = [&](int cx, int cy) { return Hash(cx % cells, cy % cells, seed); };
    const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * tx;
    const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * tx;
    return top + (bottom - top) * ty;
}

uint8_t Byte(float v) {
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

template <class Shade> bool Write(const std::string& path, Shade shade) {
    CWToolImage image;
    image.nWidth = image.nHeight = kSide;
    image.nChannels = 3;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            float rgb[3];
            shade(x, y, rgb);
            image.pixels.insert(image.pixels.end(), {Byte(rgb[0]), Byte(rgb[1]), Byte(rgb[2])});
        }
    std::string error;
    if (WritePngFile(path, image, error)) return true;
    std::fprintf(stderr, "demo_textures: %s\n", error.c_str());
    return false;
}

// The cursor pictures: one 32 x 32 cell per cursor type, side by side, transparent around the
// shapes. Every type shows the arrow with its tip at the cell's top-left corner (the point the
// mouse names); all but the plain arrow and the red one add a coloured disc below the tip.
constexpr int kCursorCell = 32, kCursorTypes = 8;
// The arrow's fill per type and the disc's colour (alpha 0: none).
constexpr uint8_t kCursorColours[kCursorTypes][2][4] = {
    {{255, 255, 255, 255}, {0, 0, 0, 0}},        // arrow
    {{255, 255, 255, 255}, {40, 200, 60, 255}},  // use: green
    {{255, 255, 255, 255}, {50, 110, 240, 255}}, // look: blue
    {{255, 255, 255, 255}, {240, 210, 40, 255}}, // take: yellow
    {{255, 255, 255, 255}, {40, 220, 220, 255}}, // talk: cyan
    {{255, 255, 255, 255}, {220, 50, 220, 255}}, // new location: magenta
    {{255, 255, 255, 255}, {250, 140, 30, 255}}, // walk: orange
    {{230, 30, 30, 255}, {0, 0, 0, 0}},          // red arrow
};

// Inside the arrow: a wedge from the tip down and to the right, with a short stem.
bool InArrow(int x, int y) {
    const bool wedge = y >= 1 && y <= 18 && x >= 1 && x <= 1 + (y - 1) * 2 / 3 && x + y <= 24;
    const bool stem = x >= 5 && x <= 8 && y >= 12 && y <= 24 && y - x >= 6 && y - x <= 16;
    return wedge || stem;
}

bool WriteCursors(const std::string& path) {
    CWToolImage image;
    image.nWidth = kCursorCell * kCursorTypes;
    image.nHeight = kCursorCell;
    image.nChannels = 4;
    image.pixels.assign(size_t(image.nWidth) * size_t(image.nHeight) * 4, 0);
    for (int t = 0; t < kCursorTypes; ++t)
        for (int y = 0; y < kCursorCell; ++y)
            for (int x = 0; x < kCursorCell; ++x) {
                const uint8_t* colour = nullptr;
                static const uint8_t kOutline[4] = {0, 0, 0, 255};
                const int dx = x - 22, dy = y - 22;
                if (InArrow(x, y))
                    colour = kCursorColours[t][0];
                else if (InArrow(x - 1, y) || InArrow(x + 1, y) || InArrow(x, y - 1) || InArrow(x, y + 1))
                    colour = kOutline;
                else if (kCursorColours[t][1][3] && dx * dx + dy * dy <= 49)
                    colour = kCursorColours[t][1];
                else if (kCursorColours[t][1][3] && dx * dx + dy * dy <= 64)
                    colour = kOutline;
                if (!colour) continue;
                uint8_t* p =
                    &image.pixels[(size_t(y) * size_t(image.nWidth) + size_t(t * kCursorCell + x)) * 4];
                for (int c = 0; c < 4; ++c)
                    p[c] = colour[c];
            }
    std::string error;
    if (WritePngFile(path, image, error)) return true;
    std::fprintf(stderr, "demo_textures: %s\n", error.c_str());
    return false;
}

// A round sprite for the fire's particles: colour c, opaque in the middle and fading to clear well
// inside the square (the sprite's triangle reaches past the picture, where the edge texels repeat).
bool WriteSprite(const std::string& path, const float c[3]) {
    CWToolImage image;
    image.nWidth = image.nHeight = kSide;
    image.nChannels = 4;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const float dx = (float(x) + 0.5f) / kSide * 2 - 1, dy = (float(y) + 0.5f) / kSide * 2 - 1;
            const float r = std::sqrt(dx * dx + dy * dy) / 0.9f;
            const float a = r >= 1 ? 0.0f : (1 - r) * (1 - r);
            image.pixels.insert(image.pixels.end(), {Byte(c[0]), Byte(c[1]), Byte(c[2]), Byte(a * 255)});
        }
    std::string error;
    if (WritePngFile(path, image, error)) return true;
    std::fprintf(stderr, "demo_textures: %s\n", error.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("demo_textures: usage: demo_textures OUTDIR\n", stderr);
        return 1;
    }
    const std::string dir = std::string(argv[1]) + "/";
    // Floor tiles: four tiles with grout lines, two shades of sandstone.
    bool ok = Write(dir + "tiles.png", [](int x, int y, float* c) {
        const int tx = x % 32, ty = y % 32;
        const float n = Smooth(x, y, 8, 1) * 24.0f;
        const bool grout = tx < 2 || ty < 2;
        const float base = grout ? 90.0f : ((x / 32 + y / 32) % 2 ? 190.0f : 160.0f);
        c[0] = base + n;
        c[1] = base * 0.88f + n;
        c[2] = base * 0.7f + n;
    });
    // Planks: horizontal boards with grain.
    ok = Write(dir + "wood.png",
               [](int x, int y, float* c) {
                   const float grain = std::sin(float(y) * 1.3f + Smooth(x, y, 16, 2) * 6.0f) * 18.0f;
                   const bool seam = y % 16 == 0;
                   const float base = seam ? 70.0f : 150.0f + Smooth(x, y / 16 * 16, 32, 3) * 30.0f;
                   c[0] = base + grain;
                   c[1] = base * 0.65f + grain * 0.7f;
                   c[2] = base * 0.35f + grain * 0.4f;
               }) &&
         ok;
    // Stone: grey with two octaves of noise.
    ok = Write(dir + "stone.png",
               [](int x, int y, float* c) {
                   const float n = Smooth(x, y, 16, 4) * 50.0f + Smooth(x, y, 4, 5) * 25.0f;
                   c[0] = c[1] = 110.0f + n;
                   c[2] = 115.0f + n;
               }) &&
         ok;

    ok = WriteCursors(dir + "cursors.png") && ok;
    // The fire's smoke and sparks.
    const float smoke[3] = {200, 200, 200}, spark[3] = {255, 170, 60};
    ok = WriteSprite(dir + "tyman.png", smoke) && ok;
    ok = WriteSprite(dir + "spark.png", spark) && ok;

    // The save picture's alpha: opaque inside a rounded square, soft at its edge.
    constexpr int kShot = 128;
    constexpr float kRadius = 14.0f;
    uint8_t alpha[kShot * kShot];
    for (int y = 0; y < kShot; ++y)
        for (int x = 0; x < kShot; ++x) {
            const float cx = std::fmin(std::fmax(float(x) + 0.5f, kRadius), float(kShot) - kRadius);
            const float cy = std::fmin(std::fmax(float(y) + 0.5f, kRadius), float(kShot) - kRadius);
            const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
            alpha[y * kShot + x] = Byte((kRadius - d + 0.5f) * 255.0f);
        }
    std::FILE* f = std::fopen((dir + "alphasave.raw").c_str(), "wb");
    if (!f || std::fwrite(alpha, 1, sizeof alpha, f) != sizeof alpha || std::fclose(f) != 0) {
        std::fprintf(stderr, "demo_textures: cannot write %salphasave.raw\n", dir.c_str());
        return 1;
    }
    return ok ? 0 : 1;
}
