/*
 * Checks the way from file bytes to pixels on the screen in two stages. The decoder tests build
 * TGA, JPEG and JPA bytes in memory, damage some of them and look at the decoded size, depth, byte
 * order and row order. The host tests write such files to a temporary folder, load them through
 * the shared g_TextureHost and inspect slots, use counts, log lines, GL state and the pixels of a
 * drawn quad. They share one GL context and one host, so expected slot numbers such as 1 or 10
 * hold only because the host is emptied after each test.
 */
#include "ByteReader.h"
#include "GLTestContext.h"
#include "Jpeg.h"
#include "LogCapture.h"
#include "RenderFixtures.h"
#include "TextureHost.h"
#include "TextureImage.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <memory>

using namespace fixtures;

namespace {

const uint8_t kRed[3] = {255, 0, 0};
const uint8_t kBlue[3] = {0, 0, 255};

// Splits 0xRRGGBB into channels and lets each differ by up to the tolerance, since JPEG is lossy
// and a pure 255 may come back a little lower.
bool Near(uint32_t rgb, uint8_t r, uint8_t g, uint8_t b, int tolerance = 4) {
    return std::abs(int((rgb >> 16) & 255) - r) <= tolerance &&
           std::abs(int((rgb >> 8) & 255) - g) <= tolerance && std::abs(int(rgb & 255) - b) <= tolerance;
}

// ---- decoders ----

struct TgaCase {
    const char* what;
    int patchAt; // header byte to change, -1 for none
    uint8_t value;
    int bits;
    bool ok;
};

TEST(TgaDecode, HeaderRules) {
    const TgaCase cases[] = {
        {"24 bits", -1, 0, 24, true},          {"32 bits", -1, 0, 32, true},
        {"image id field", 0, 1, 24, false},   {"colour map", 1, 1, 24, false},
        {"run-length type", 2, 10, 24, false}, {"origin x", 8, 1, 24, false},
        {"origin y", 10, 1, 24, false},        {"16 bits", -1, 0, 16, false},
        {"width 0", 12, 0, 24, false},         {"height 0", 14, 0, 24, false},
    };
    for (const TgaCase& c : cases) {
        // The body is sized for the stated depth, 12 bytes at 24 bits and 8 at 16 bits, so the
        // 16-bit file is refused for its depth and not for missing pixels.
        Bytes px(size_t(2 * 2 * (c.bits / 8)), 7);
        Bytes file = MakeTga(2, 2, c.bits, px);
        // Sizes are stored low byte first: width 2 is the bytes 2, 0, so clearing byte 12 alone
        // makes it 0.
        if (c.patchAt >= 0) file[size_t(c.patchAt)] = c.value;
        CWTextureImage image;
        EXPECT_EQ(DecodeTgaImage(file.data(), file.size(), image), c.ok) << c.what;
    }
}

TEST(TgaDecode, SwapsToRgbAndKeepsRowOrder) {
    Bytes file = MakeTga(2, 1, 24, {1, 2, 3, 4, 5, 6});
    file[17] = 0x20; // top-left origin bit in the descriptor changes nothing
    CWTextureImage image;
    ASSERT_TRUE(DecodeTgaImage(file.data(), file.size(), image));
    EXPECT_EQ(image.nBitsPerPixel, 24);
    EXPECT_EQ(image.pixels, (Bytes{3, 2, 1, 6, 5, 4}));

    // One pixel wide and two high, so a row flip would show as 7, 6, 5, 8 coming first. Only bytes
    // 0 and 2 of a pixel change places; the alpha values 4 and 8 stay. The image still holds the
    // earlier result, which the decoder has to replace.
    Bytes file32 = MakeTga(1, 2, 32, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(DecodeTgaImage(file32.data(), file32.size(), image));
    EXPECT_EQ(image.pixels, (Bytes{3, 2, 1, 4, 7, 6, 5, 8}));
}

TEST(TgaDecode, TruncatedFilesFail) {
    Bytes file = MakeTga(4, 4, 32, Bytes(64, 9));
    // Lengths 0, 5 and 17 end inside the 18-byte TGA header; the last cut leaves the header whole
    // and takes one byte off the end.
    for (size_t cut : {size_t(0), size_t(5), size_t(17), file.size() - 1}) {
        CWTextureImage image;
        EXPECT_FALSE(DecodeTgaImage(file.data(), cut, image)) << cut;
    }
    // The largest header on a few bytes of pixels.
    Bytes huge = MakeTga(65535, 65535, 32, Bytes(16, 1));
    CWTextureImage image;
    // The header asks for 65535 * 65535 * 4 = 17179344900 bytes. Wrapped to a signed 32-bit int
    // that is -524284, which would pass a plain length comparison, so the size has to be worked
    // out in a wider type.
    EXPECT_FALSE(DecodeTgaImage(huge.data(), huge.size(), image));
}

TEST(JpegDecode, ColourIsFlippedToRgbRows) {
    Bytes jpeg = MakeTwoToneJpeg(16, 16, kRed, kBlue);
    CWTextureImage image;
    ASSERT_TRUE(DecodeJpgImage(jpeg.data(), jpeg.size(), image));
    ASSERT_EQ(image.nWidth, 16);
    ASSERT_EQ(image.nHeight, 16);
    EXPECT_EQ(image.nBitsPerPixel, 24);
    ASSERT_EQ(image.pixels.size(), 16u * 16 * 3);
    const uint8_t* first = image.pixels.data();              // bottom row of the picture: blue
    const uint8_t* last = image.pixels.data() + 15 * 16 * 3; // top row: red
    EXPECT_LE(first[0], 4);
    EXPECT_GE(first[2], 250);
    EXPECT_GE(last[0], 250);
    EXPECT_LE(last[2], 4);
}

TEST(JpegDecode, GrayscaleGivesEqualChannels) {
    Bytes gray;
    for (int i = 0; i < 64; ++i)
        gray.push_back(uint8_t(i < 32 ? 40 : 200));
    Bytes jpeg = EncodeJpeg(8, 8, 1, gray);
    int w = 0, h = 0, bits = -1;
    // With a null output the call works as a query: it returns 1 and fills in the stream's own
    // depth, 8 bits for grey, even though four-byte output is asked for. DecodeJpgImage below
    // still delivers 24 bits, with the grey value repeated in all three channels.
    ASSERT_EQ(DecodeJpeg(jpeg.data(), jpeg.size(), nullptr, &w, &h, &bits, JPEG_OUT_BGRA, 1), 1);
    EXPECT_EQ(bits, 8);
    CWTextureImage image;
    ASSERT_TRUE(DecodeJpgImage(jpeg.data(), jpeg.size(), image));
    EXPECT_EQ(image.nBitsPerPixel, 24);
    for (size_t i = 0; i < image.pixels.size(); i += 3) {
        EXPECT_EQ(image.pixels[i], image.pixels[i + 1]);
        EXPECT_EQ(image.pixels[i], image.pixels[i + 2]);
    }
}

TEST(JpegDecode, FormatsAndConverters) {
    Bytes jpeg = MakeTwoToneJpeg(8, 8, kRed, kRed);
    Bytes gray(64, 0);
    int w, h, bits;
    ASSERT_EQ(DecodeJpeg(jpeg.data(), jpeg.size(), gray.data(), &w, &h, &bits, JPEG_OUT_GRAY, 1), 1);
    // Grey is (10 r + 18 g + 4 b) >> 5. The weights add up to 32, so white stays 255, while pure
    // red gives 2550 >> 5 = 79. The margin of 2 covers JPEG loss.
    EXPECT_NEAR(gray[0], (10 * 255) >> 5, 2);
    Bytes bgra(64 * 4, 0x11);
    ASSERT_EQ(DecodeJpeg(jpeg.data(), jpeg.size(), bgra.data(), &w, &h, &bits, JPEG_OUT_ALPHA, 1), 1);
    EXPECT_EQ(bgra[0], 0x11); // only byte 3 is written
    EXPECT_NEAR(bgra[3], (10 * 255) >> 5, 2);

    const uint8_t rgb[3] = {100, 50, 20};
    uint8_t out[4] = {};
    RgbToGrayRow(rgb, out, 1);
    // 1000 + 900 + 80 = 1980, and 1980 >> 5 = 61: the fraction is cut off, not rounded. No JPEG is
    // involved here, so the result must be exact.
    EXPECT_EQ(out[0], (10 * 100 + 18 * 50 + 4 * 20) >> 5);
    RgbToRgbaRow(rgb, out, 1);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{20, 50, 100, 255}));
}

TEST(JpegDecode, DamagedStreamsFailCleanly) {
    Bytes jpeg = MakeTwoToneJpeg(16, 16, kRed, kBlue);
    Bytes garbage(200, 0x5A);
    int w, h, bits;
    Bytes out(16 * 16 * 4);
    EXPECT_EQ(DecodeJpeg(nullptr, 0, nullptr, &w, &h, &bits, 0, 1), 0);
    EXPECT_EQ(DecodeJpeg(garbage.data(), garbage.size(), nullptr, &w, &h, &bits, 0, 1), 0);
    // Twenty bytes cannot hold the 2-byte start marker and a whole 19-byte frame header of a
    // colour picture, so no size is known and the call fails, unlike the cut near the end below.
    EXPECT_EQ(DecodeJpeg(jpeg.data(), 20, nullptr, &w, &h, &bits, 0, 1), 0);
    // A stream cut inside the picture data ends with a supplied end marker, within the buffer.
    EXPECT_EQ(DecodeJpeg(jpeg.data(), jpeg.size() - 8, out.data(), &w, &h, &bits, 0, 1), 1);
    CWTextureImage image;
    EXPECT_FALSE(DecodeJpgImage(garbage.data(), garbage.size(), image));

    // A header announcing more than the largest side is refused before anything is allocated.
    Bytes wide = jpeg;
    // FF C0 opens the baseline frame header. Two length bytes and one precision byte follow, then
    // the height at i + 5 and the width at i + 7. The bound is written as i + 9 < size because
    // size() - 9 would wrap around on a very short vector. If the marker were not found, the
    // picture would stay valid and the expectations below would fail.
    for (size_t i = 0; i + 9 < wide.size(); ++i)
        if (wide[i] == 0xFF && wide[i + 1] == 0xC0) {
            wide[i + 7] = 0x23; // width 9000, big-endian
            wide[i + 8] = 0x28;
            break;
        }
    EXPECT_EQ(DecodeJpeg(wide.data(), wide.size(), nullptr, &w, &h, &bits, 0, 1), 0);
    EXPECT_FALSE(DecodeJpgImage(wide.data(), wide.size(), image));
}

TEST(JpegDecode, AHeaderPromisingMorePixelsThanTheStreamCanHoldIsRefused) {
    // A small stream whose frame header claims 8000 x 8000 (inside the side limit): decoding it would
    // allocate hundreds of megabytes for pixels the file cannot describe.
    Bytes jpeg = MakeTwoToneJpeg(16, 16, kRed, kBlue);
    Bytes forged = jpeg;
    for (size_t i = 0; i + 9 < forged.size(); ++i)
        if (forged[i] == 0xFF && forged[i + 1] == 0xC0) {
            // With both sides at 8000 the side limit that stops 9000 above does not apply, so the
            // refusal has to come from weighing 64 million pixels against the length of the
            // stream.
            forged[i + 5] = forged[i + 7] = 0x1F; // height and width 8000, big-endian
            forged[i + 6] = forged[i + 8] = 0x40;
            break;
        }
    int w = 0, h = 0, bits = 0;
    // The refusal comes at the size query already, with no output buffer given, so a caller that
    // asks for the size first never gets a number to allocate by.
    EXPECT_EQ(DecodeJpeg(forged.data(), forged.size(), nullptr, &w, &h, &bits, 0, 1), 0);
    CWTextureImage image;
    EXPECT_FALSE(DecodeJpgImage(forged.data(), forged.size(), image));
    // The JPA wrapper puts a 4-byte length in front and the alpha plane is empty here, hence size
    // + 4. The temporary vector lives until the call has returned.
    EXPECT_FALSE(DecodeJpaImage(MakeJpa(forged, {}).data(), forged.size() + 4, image));
    // A plain picture of one colour is far inside the limit.
    Bytes flat = MakeTwoToneJpeg(256, 256, kRed, kRed);
    // A single colour compresses extremely well, which makes this a real picture with very many
    // pixels per byte. It guards against a limit so strict that it turns away ordinary files.
    EXPECT_TRUE(DecodeJpgImage(flat.data(), flat.size(), image));
    EXPECT_EQ(image.nWidth, 256);
}

TEST(JpaDecode, AlphaPlaneAfterTheStreamWithoutExchangeOrFlip) {
    Bytes jpeg = MakeTwoToneJpeg(8, 8, kRed, kBlue);
    Bytes alpha;
    // Each alpha value is the index of its pixel, so a moved plane shows at once: with the rows
    // flipped, the first pixel would carry 56 instead of 0.
    for (int i = 0; i < 64; ++i)
        alpha.push_back(uint8_t(i));
    Bytes file = MakeJpa(jpeg, alpha);
    CWTextureImage image;
    ASSERT_TRUE(DecodeJpaImage(file.data(), file.size(), image));
    EXPECT_EQ(image.nBitsPerPixel, 32);
    ASSERT_EQ(image.pixels.size(), 64u * 4);
    // Top row first, bytes blue, green, red as the decoder gave them.
    const uint8_t* top = image.pixels.data();
    EXPECT_LE(top[0], 4);
    EXPECT_GE(top[2], 250);
    EXPECT_EQ(top[3], 0);
    EXPECT_EQ(image.pixels[63 * 4 + 3], 63);
    // The last of the eight rows begins at pixel 7 * 8 = 56. Its blue sits in byte 0, where the
    // flipped and exchanged JPG path would have red.
    const uint8_t* bottom = image.pixels.data() + 56 * 4;
    EXPECT_GE(bottom[0], 250);
}

TEST(JpaDecode, BadLengthsAndShortPlanesFail) {
    Bytes jpeg = MakeTwoToneJpeg(8, 8, kRed, kBlue);
    Bytes good = MakeJpa(jpeg, Bytes(64, 1));
    struct Case {
        const char* what;
        Bytes file;
    };
    Bytes shortPlane(good.begin(), good.end() - 1);
    Bytes negative = good;
    // Read as a signed 32-bit number this is -16, which would pass a check that only asks whether
    // the length is too large.
    PutU32LE(negative.data(), 0xFFFFFFF0u);
    Bytes huge = good;
    // 2147483632 is a valid positive length, but adding 4 for the prefix and 64 for the plane goes
    // past the largest signed 32-bit value, so a sum in that type could wrap and appear to fit.
    PutU32LE(huge.data(), 0x7FFFFFF0u);
    const Case cases[] = {{"no length", {1, 2}},
                          {"plane short by one", shortPlane},
                          {"negative length", negative},
                          {"length past the end", huge},
                          {"length only", {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        CWTextureImage image;
        EXPECT_FALSE(DecodeJpaImage(c.file.data(), c.file.size(), image)) << c.what;
    }
}

// ---- host ----

class TextureHostTest : public ::testing::Test {
  protected:
    // One context serves the whole suite, so GL state and texture names carry over from test to
    // test unless they are reset.
    static void SetUpTestSuite() { s_context = std::make_unique<GLTestContext>(64, 64); }
    static void TearDownTestSuite() { s_context.reset(); }
    void SetUp() override { ASSERT_TRUE(s_context->Ok()); }
    // Runs before the suite drops its context, so the textures are deleted while GL is still there
    // to delete them.
    void TearDown() override { g_TextureHost.Clear(); }

    // Draws texture id over the whole viewport, texture t = 0 at the bottom.
    static void DrawQuad(int id) {
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Leftover state from another test could hide or tint the quad. Blending in particular has
        // to be off, or the alpha of a JPA texture would mix the black background into the colours
        // read back.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_BLEND);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        // The slot number doubles as the GL texture name, so it can be bound directly.
        glBindTexture(GL_TEXTURE_2D, GLuint(id));
        // The texture is multiplied by the current colour, so white leaves its own colours
        // unchanged.
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, -1);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(-1, 1);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        // Drawing has to be complete before the callers read pixels.
        glFinish();
    }

    static std::unique_ptr<GLTestContext> s_context;
    TempDir m_dir;
};
std::unique_ptr<GLTestContext> TextureHostTest::s_context;

TEST_F(TextureHostTest, TgaUploadedAndDrawnWithStoredRowsAtTheBottom) {
    // 4 x 4 in 2 x 2 blocks; rows as stored, so the first row is texture row 0 (bottom).
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}}; // BL, BR, TL, TR
    Bytes px;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Picks the block by quadrant: x = 3, y = 1 gives 0 * 2 + 1 = 1, the green one. Blocks
            // of 2 x 2 texels keep linear filtering away from colour edges at the middle of each
            // quadrant, which is why the pixel checks below can be exact.
            const uint8_t* c = colours[(y / 2) * 2 + x / 2];
            px.insert(px.end(), {c[2], c[1], c[0]});
        }
    m_dir.Write("quad.tga", MakeTga(4, 4, 24, px));
    LogCapture log;
    int id = g_TextureHost.LoadTexture("quad.tga", TEXF_MIPMAPS | TEXF_REPEAT);
    ASSERT_EQ(id, 1);
    EXPECT_TRUE(log.Has("Start loading TGA"));
    EXPECT_TRUE(log.Has("Loaded and registered"));
    EXPECT_TRUE(glIsTexture(1));
    CWTexture* t = g_TextureHost.GetTexture(id);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->m_szFormat, "tga");
    EXPECT_EQ(t->m_strName, "quad");
    EXPECT_EQ(t->m_nTextureId, 1);

    DrawQuad(id);
    EXPECT_EQ(s_context->PixelRGB(16, 16), 0xFF0000u);
    EXPECT_EQ(s_context->PixelRGB(48, 16), 0x00FF00u);
    EXPECT_EQ(s_context->PixelRGB(16, 48), 0x0000FFu);
    EXPECT_EQ(s_context->PixelRGB(48, 48), 0xFFFF00u);
}

TEST_F(TextureHostTest, JpgIsFlippedAndJpaIsNot) {
    Bytes jpeg = MakeTwoToneJpeg(16, 16, kRed, kBlue);
    m_dir.Write("pic.jpg", jpeg);
    m_dir.Write("alpha.jpa", MakeJpa(jpeg, Bytes(256, 255)));
    int jpg = g_TextureHost.LoadTexture("pic.jpg", 0);
    int jpa = g_TextureHost.LoadTexture("alpha.jpa", 0);
    ASSERT_GT(jpg, 0);
    ASSERT_GT(jpa, 0);
    EXPECT_EQ(g_TextureHost.GetTexture(jpg)->m_nBitsPerPixel, 24);
    EXPECT_EQ(g_TextureHost.GetTexture(jpa)->m_nBitsPerPixel, 32);

    DrawQuad(jpg); // red on top as in the picture
    EXPECT_TRUE(Near(s_context->PixelRGB(32, 56), 255, 0, 0));
    EXPECT_TRUE(Near(s_context->PixelRGB(32, 8), 0, 0, 255));
    DrawQuad(jpa); // the picture's top row at the bottom, red and blue exchanged
    // The red top row is stored as 0, 0, 255 and uploaded as if it were red, green, blue, so it
    // shows as blue, and without a flip it lands at the bottom.
    EXPECT_TRUE(Near(s_context->PixelRGB(32, 8), 0, 0, 255));
    EXPECT_TRUE(Near(s_context->PixelRGB(32, 56), 255, 0, 0));
}

TEST_F(TextureHostTest, SlotRulesAndGrowth) {
    for (int i = 0; i < 12; ++i)
        m_dir.Write("t" + std::to_string(i) + ".tga", MakeSolidTga(2, 2, 10, 20, 30));
    LogCapture log;
    EXPECT_EQ(g_TextureHost.LoadTexture("t0.tga", 3), 1);
    EXPECT_EQ(g_TextureHost.m_nCount, 10);
    EXPECT_TRUE(log.Has("Texture hostsize is 10"));
    // Same name, capitals and a folder in front hit the same slot.
    EXPECT_EQ(g_TextureHost.LoadTexture("T0.TGA", 3), 1);
    EXPECT_EQ(g_TextureHost.LoadTexture("maps\\t0.tga", 3), 1);
    EXPECT_EQ(g_TextureHost.GetTexture(1)->m_nRefCount, 3);
    // Names t1 to t8 take slots 2 to 9. Together with slot 0, which is never handed out as a
    // texture, that fills the first ten slots exactly.
    for (int i = 1; i < 9; ++i)
        EXPECT_EQ(g_TextureHost.LoadTexture(("t" + std::to_string(i) + ".tga").c_str(), 3), i + 1);
    EXPECT_EQ(g_TextureHost.m_nCount, 10);
    // Slot 10 lies outside 0..9, so this load makes the table grow by another ten.
    EXPECT_EQ(g_TextureHost.LoadTexture("t9.tga", 3), 10); // the tenth texture
    EXPECT_EQ(g_TextureHost.m_nCount, 20);
    EXPECT_TRUE(log.Has("Texture hostsize is 20"));
    // FindTexture ignores case but takes the bare key: unlike LoadTexture it does not strip an
    // extension, so "t5.tga" finds nothing.
    EXPECT_EQ(g_TextureHost.FindTexture("T5"), 6);
    EXPECT_EQ(g_TextureHost.FindTexture("t5.tga"), -1);
    EXPECT_EQ(g_TextureHost.FindTexture(""), -1);
    EXPECT_EQ(g_TextureHost.GetTexture(20), nullptr);
    EXPECT_EQ(g_TextureHost.GetTexture(-1), nullptr);
    // Slots outside the table are ignored; with 20 slots the last valid number is 19.
    g_TextureHost.ReleaseTexture(-1);
    g_TextureHost.ReleaseTexture(20);

    // Released to 0: still found and revived by a load; a new name reuses the slot.
    g_TextureHost.ReleaseTexture(3);
    EXPECT_EQ(g_TextureHost.GetTexture(3)->m_nRefCount, 0);
    EXPECT_EQ(g_TextureHost.LoadTexture("t2.tga", 3), 3);
    g_TextureHost.ReleaseTexture(3);
    // The count is already 0 here and must stay there. A negative count would make the slot look
    // different from an unused one.
    g_TextureHost.ReleaseTexture(3);
    EXPECT_EQ(g_TextureHost.GetTexture(3)->m_nRefCount, 0);
    m_dir.Write("wide.tga", MakeSolidTga(8, 2, 1, 2, 3));
    // The released slot 3 is taken before the untouched slots from 11 up. The old name goes with
    // it, and the GL texture of the same number now holds the new 8-pixel-wide picture.
    EXPECT_EQ(g_TextureHost.LoadTexture("wide.tga", 0), 3);
    EXPECT_EQ(g_TextureHost.FindTexture("t2"), -1);
    GLint width = 0;
    glBindTexture(GL_TEXTURE_2D, 3);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 8);

    g_TextureHost.Clear();
    EXPECT_EQ(g_TextureHost.m_nCount, 0);
    EXPECT_FALSE(glIsTexture(1));
    EXPECT_FALSE(glIsTexture(3));
}

TEST_F(TextureHostTest, LongKeysCompareInFull) {
    // The two keys differ only in their 37th character, so comparing a shortened copy would give
    // both files the same slot.
    const std::string stem(36, 'k');
    m_dir.Write(stem + "a.tga", MakeSolidTga(2, 2, 1, 1, 1));
    m_dir.Write(stem + "b.tga", MakeSolidTga(2, 2, 2, 2, 2));
    int a = g_TextureHost.LoadTexture((stem + "a.tga").c_str(), 0);
    int b = g_TextureHost.LoadTexture((stem + "b.tga").c_str(), 0);
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(g_TextureHost.LoadTexture((stem + "A.TGA").c_str(), 0), a);
}

TEST_F(TextureHostTest, FallbackChainAndFailures) {
    m_dir.Write("stone.jpa", MakeJpa(MakeTwoToneJpeg(8, 8, kRed, kRed), Bytes(64, 128)));
    m_dir.Write("sky.jpg", MakeTwoToneJpeg(8, 8, kBlue, kBlue));
    m_dir.Write("stgarden\\leaf.jpa", MakeJpa(MakeTwoToneJpeg(8, 8, kRed, kRed), Bytes(64, 1)));
    LogCapture log;
    // The file types are tried in the order tga, jpa, jpg, and the log shows each step taken. The
    // slot keeps the plain lower-case name, whichever type was found.
    int stone = g_TextureHost.LoadTexture("STONE.TGA", 3);
    ASSERT_GT(stone, 0);
    EXPECT_TRUE(log.Has("Cant find tga try jpa"));
    EXPECT_FALSE(log.Has("Cant find jpa try jpg"));
    EXPECT_STREQ(g_TextureHost.GetTexture(stone)->m_szFormat, "jpa");
    EXPECT_EQ(g_TextureHost.GetTexture(stone)->m_strName, "stone");

    log.Clear();
    int sky = g_TextureHost.LoadTexture("sky.tga", 3);
    ASSERT_GT(sky, 0);
    EXPECT_TRUE(log.Has("Cant find tga try jpa"));
    EXPECT_TRUE(log.Has("Cant find jpa try jpg"));
    EXPECT_TRUE(log.Has("Start loading JPG"));
    EXPECT_STREQ(g_TextureHost.GetTexture(sky)->m_szFormat, "jpg");
    // The key is looked up before any file is opened, so a name without an extension reaches the
    // slot that is already loaded.
    EXPECT_EQ(g_TextureHost.LoadTexture("sky", 3), sky); // the key has no extension

    // Only the extension changes: a folder whose name holds the letters stays as it is.
    EXPECT_GT(g_TextureHost.LoadTexture("stgarden\\leaf.tga", 3), 0);

    log.Clear();
    EXPECT_EQ(g_TextureHost.LoadTexture("missing.tga", 3), 0);
    EXPECT_TRUE(log.Has("Start loading JPG"));
    EXPECT_TRUE(log.Has("jpeg file not open"));
    EXPECT_TRUE(log.Has("Load failed"));
    // Slot 0 stands for failure: it has no GL texture, and its count of 1 keeps it from passing as
    // a free slot.
    EXPECT_EQ(g_TextureHost.GetTexture(0)->m_nTextureId, 0);
    EXPECT_EQ(g_TextureHost.GetTexture(0)->m_nRefCount, 1);
    // The failed slot is taken again by the next load.
    m_dir.Write("next.tga", MakeSolidTga(2, 2, 1, 1, 1));
    // Stone, sky and leaf hold slots 1 to 3, so getting 4 shows that the failed load used up
    // nothing.
    EXPECT_EQ(g_TextureHost.LoadTexture("next.tga", 3), 4);

    // Empty keys never match and load nothing.
    EXPECT_EQ(g_TextureHost.LoadTexture("dir\\", 3), 0);
    EXPECT_EQ(g_TextureHost.LoadTexture(".tga", 3), 0);
    EXPECT_EQ(g_TextureHost.LoadTexture(nullptr, 3), 0);
}

TEST_F(TextureHostTest, DamagedFilesGiveSlotZero) {
    Bytes tga = MakeSolidTga(4, 4, 1, 2, 3);
    Bytes jpeg = MakeTwoToneJpeg(8, 8, kRed, kBlue);
    // Three bytes are exactly one 24-bit pixel, so the file is short without being cut inside a
    // pixel.
    m_dir.Write("short.tga", Bytes(tga.begin(), tga.end() - 3));
    m_dir.Write("rle.tga", [&] {
        Bytes b = tga;
        b[2] = 10;
        return b;
    }());
    m_dir.Write("broken.jpg", Bytes(jpeg.begin(), jpeg.begin() + 40));
    // An 8 x 8 picture needs 64 alpha bytes; only 10 follow the intact stream.
    m_dir.Write("noplane.jpa", MakeJpa(jpeg, Bytes(10, 0)));
    m_dir.Write("empty.jpg", {});
    LogCapture log;
    for (const char* name : {"short.tga", "rle.tga", "broken.jpg", "noplane.jpa", "empty.jpg"})
        EXPECT_EQ(g_TextureHost.LoadTexture(name, 3), 0) << name;
    // All five loads return 0 but only two of them log this line, so callers have to go by the
    // return value and not by the log.
    EXPECT_EQ(log.Count("Load failed"), 2u);
    EXPECT_FALSE(log.Has("Loaded and registered"));
}

TEST_F(TextureHostTest, CreateTextureMakesANewTextureEveryCall) {
    m_dir.Write("known.tga", MakeSolidTga(2, 2, 1, 1, 1));
    int a = g_TextureHost.CreateTexture("video", 0, 1024, 1024, 32);
    int b = g_TextureHost.CreateTexture("video", 0, 1024, 1024, 32);
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    EXPECT_NE(a, b);
    // The given name is not kept, so the next call with it finds no match and makes another
    // texture.
    EXPECT_EQ(g_TextureHost.GetTexture(a)->m_strName, "");
    EXPECT_EQ(g_TextureHost.CreateTexture("x", 0, 16, 16, 16), b + 1);
    EXPECT_EQ(g_TextureHost.CreateTexture("x", 0, 16, 16, 24), b + 2);
    GLint w = 0;
    glBindTexture(GL_TEXTURE_2D, GLuint(a));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 1024);
    // A loaded name gains a use instead.
    int known = g_TextureHost.LoadTexture("known.tga", 3);
    // The name matches a loaded texture, so that slot comes back with its count raised from 1 to 2
    // and no slot is made for the 8 x 8 size asked for.
    EXPECT_EQ(g_TextureHost.CreateTexture("known", 0, 8, 8, 24), known);
    EXPECT_EQ(g_TextureHost.GetTexture(known)->m_nRefCount, 2);
    EXPECT_EQ(g_TextureHost.CreateTexture("bad", 0, 0, 16, 24), 0);
    EXPECT_EQ(g_TextureHost.CreateTexture("bad", 0, -5, 16, 24), 0);
}

TEST_F(TextureHostTest, CreateTextureFromPixelsReusesItsName) {
    Bytes green(4 * 4 * 3, 0);
    for (size_t i = 1; i < green.size(); i += 3)
        green[i] = 255;
    int id = g_TextureHost.CreateTextureFromPixels("saves\\shot0.raw", 0, 4, 4, 24, green.data());
    ASSERT_GT(id, 0);
    EXPECT_EQ(g_TextureHost.GetTexture(id)->m_strName, "shot0");
    // No such file exists: the load succeeds only because the key matches the slot made from
    // pixels.
    EXPECT_EQ(g_TextureHost.LoadTexture("shot0", 0), id); // a second holder
    EXPECT_EQ(g_TextureHost.GetTexture(id)->m_nRefCount, 2);
    DrawQuad(id);
    EXPECT_EQ(s_context->PixelRGB(32, 32), 0x00FF00u);

    Bytes red(4 * 4 * 4, 0);
    for (size_t i = 0; i < red.size(); i += 4)
        red[i] = red[i + 3] = 255;
    EXPECT_EQ(g_TextureHost.CreateTextureFromPixels("shot0", 0, 4, 4, 32, red.data()), id);
    // New pixels under a known name go into the same slot, even with another depth, and its count
    // starts again at 1, although two uses were counted before.
    EXPECT_EQ(g_TextureHost.GetTexture(id)->m_nRefCount, 1);
    DrawQuad(id);
    EXPECT_EQ(s_context->PixelRGB(32, 32), 0xFF0000u);
}

TEST_F(TextureHostTest, UploadParameters) {
    struct Case {
        int flags;
        int bits;
        GLint minFilter, wrap, internal;
    };
    // Trilinear filtering needs both flags: with TEXF_MIPMAPS alone the filter stays GL_LINEAR.
    // The depth decides whether the internal format has alpha, and TEXF_16BIT only switches to its
    // smaller form, RGB5 or RGB5_A1.
    const Case cases[] = {
        {0, 24, GL_LINEAR, GL_CLAMP, GL_RGB8},
        {TEXF_MIPMAPS, 32, GL_LINEAR, GL_CLAMP, GL_RGBA8},
        {TEXF_REPEAT, 24, GL_LINEAR, GL_REPEAT, GL_RGB8},
        {TEXF_MIPMAPS | TEXF_REPEAT, 32, GL_LINEAR_MIPMAP_LINEAR, GL_REPEAT, GL_RGBA8},
        {TEXF_16BIT, 24, GL_LINEAR, GL_CLAMP, GL_RGB5},
        {TEXF_16BIT, 32, GL_LINEAR, GL_CLAMP, GL_RGB5_A1},
    };
    for (const Case& c : cases) {
        int id = g_TextureHost.CreateTexture("", c.flags, 4, 4, c.bits);
        ASSERT_GT(id, 0);
        glBindTexture(GL_TEXTURE_2D, GLuint(id));
        GLint minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0, internal = 0, env = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        // The environment mode belongs to the texture unit and not to the bound texture, so this
        // reads what the upload left behind for later drawing.
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
        EXPECT_EQ(minFilter, c.minFilter) << c.flags;
        EXPECT_EQ(magFilter, GL_LINEAR);
        EXPECT_EQ(wrapS, c.wrap) << c.flags;
        EXPECT_EQ(wrapT, c.wrap) << c.flags;
        EXPECT_EQ(internal, c.internal) << c.flags;
        EXPECT_EQ(env, GL_MODULATE);
        // Level 1 of a 4-pixel texture is 2 wide. It is checked for each case with the flag, so
        // the levels must exist even where the filter does not use them.
        if (c.flags & TEXF_MIPMAPS) {
            GLint w1 = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &w1);
            EXPECT_EQ(w1, 2); // mipmaps built
        }
    }
    // GL keeps an error until it is read, so one check at the end covers all the cases.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
