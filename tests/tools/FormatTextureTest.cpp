// texconv's files read back through the engine's texture decoders and drawn through the texture host.
#include "FormatToolRun.h"
#include "GLTestContext.h"
#include "RenderFixtures.h"
#include "TextureHost.h"
#include "TextureImage.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <memory>

using namespace formattools;

namespace {

// A multiple of four keeps the sample points kSide / 4 and 3 * kSide / 4 whole, at 8 and 24, in
// the middle of the 16-pixel quadrants. Sampling there stays clear of the colour edges, where JPEG
// smears most.
constexpr int kSide = 32;

// Quadrants of the picture as it is seen (top row first): red, green over blue, white. Alpha
// falls from 255 in the top row to 100 in the bottom one.
const uint8_t kQuadrant[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// y counts from the top of the picture, so row 31 gives 255 - 155 = 100. The value differs in
// every row, which lets a single alpha sample reveal a flipped or shifted picture. Past row 51 the
// subtraction goes below zero and the cast would wrap, so a larger kSide needs a smaller step.
uint8_t AlphaOfRow(int y) {
    return uint8_t(255 - y * 5);
}

ToolBytes Picture(int channels) {
    ToolBytes px;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // The lower half adds 2 and the right half adds 1: x = 20, y = 5 gives index 1, green.
            const uint8_t* c = kQuadrant[(y >= kSide / 2 ? 2 : 0) + (x >= kSide / 2 ? 1 : 0)];
            px.insert(px.end(), c, c + 3);
            if (channels == 4) px.push_back(AlphaOfRow(y));
        }
    return px;
}

::testing::AssertionResult Near(const uint8_t* got, const uint8_t* want, int tolerance) {
    // Alpha is left out because the buffers passed in may hold only three channels; callers that
    // expect alpha check it on their own.
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(got[c]) - int(want[c])) > tolerance)
            return ::testing::AssertionFailure()
                   << "got " << int(got[0]) << "," << int(got[1]) << "," << int(got[2]) << " want "
                   << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
    return ::testing::AssertionSuccess();
}

class FormatTextureTest : public ::testing::Test {
  protected:
    // The assertion is fatal, so a test body does not run when its input picture could not be
    // written.
    void SetUp() override { ASSERT_TRUE(WritePng(m_dir.Path() / "in.png", kSide, kSide, 4, Picture(4))); }
    Outcome Texconv(const std::vector<std::string>& args) {
        return RunTool(TEXCONV_PROGRAM, args, m_dir.Path());
    }
    ToolBytes Read(const std::string& name) {
        const std::string text = ReadText(m_dir.Path() / name);
        return ToolBytes(text.begin(), text.end());
    }

    fixtures::TempDir m_dir;
};

struct FormatCase {
    const char* file;
    int bits;      // what the decoder gives
    int tolerance; // JPEG is lossy
    bool alpha;    // the file keeps alpha
};

// One row for each extension, shared by the decoder test and the drawing test. The tolerance
// covers colour only: alpha of the JPA row is still compared exactly.
const FormatCase kFormats[] = {
    {"tga.tga", 32, 0, true},
    {"jpg.jpg", 24, 12, false},
    {"jpa.jpa", 32, 12, true},
};

// What the decoders hand to OpenGL: row 0 is texture coordinate t = 0, which must be the bottom of
// the picture, in red, green, blue order.
TEST_F(FormatTextureTest, EveryFormatReachesOpenGLBottomRowFirstInRgbOrder) {
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.file);
        Outcome r = Texconv({"in.png", f.file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const ToolBytes bytes = Read(f.file);
        CWTextureImage image;
        const std::string ext = LowerExtension(f.file);
        // Every extension other than tga and jpg falls through to the JPA decoder, so a new row in
        // kFormats needs its own branch here.
        const bool ok = ext == "tga"   ? DecodeTgaImage(bytes.data(), bytes.size(), image)
                        : ext == "jpg" ? DecodeJpgImage(bytes.data(), bytes.size(), image)
                                       : DecodeJpaImage(bytes.data(), bytes.size(), image);
        ASSERT_TRUE(ok);
        ASSERT_EQ(image.nWidth, kSide);
        ASSERT_EQ(image.nHeight, kSide);
        ASSERT_EQ(image.nBitsPerPixel, f.bits);
        const size_t bpp = size_t(f.bits / 8);
        // Sample the middle of each quadrant, in GL rows (row 0 = bottom).
        const int lo = kSide / 4, hi = 3 * kSide / 4;
        // GL row 24 is picture row 31 - 24 = 7, in the upper half, so the pair (lo, hi) belongs to
        // quadrant 0, red.
        struct Probe {
            int x, glRow, quadrant;
        } probes[] = {{lo, hi, 0}, {hi, hi, 1}, {lo, lo, 2}, {hi, lo, 3}};
        for (const Probe& p : probes) {
            // Rows are taken as tightly packed, without padding. For x = 8, row 24 and 4 bytes a
            // pixel the offset is (24 * 32 + 8) * 4 = 3104.
            const uint8_t* px = image.pixels.data() + (size_t(p.glRow) * kSide + size_t(p.x)) * bpp;
            EXPECT_TRUE(Near(px, kQuadrant[p.quadrant], f.tolerance)) << "quadrant " << p.quadrant;
            if (f.alpha) {
                // The GL row is turned back into a picture row before the lookup: GL row 24 is
                // picture row 7 and must hold 220, GL row 8 is picture row 23 and must hold 140.
                EXPECT_EQ(px[3], AlphaOfRow(kSide - 1 - p.glRow));
            }
        }
    }
}

// The bit depth of the TGA follows the input, while the JPA has an alpha channel either way and
// must fill it with 255. The upper-case extension also shows that the output format is chosen
// without regard to case.
TEST_F(FormatTextureTest, PictureWithoutAlphaGivesTwentyFourBitTgaAndOpaqueJpa) {
    ASSERT_TRUE(WritePng(m_dir.Path() / "rgb.png", kSide, kSide, 3, Picture(3)));
    ASSERT_EQ(Texconv({"rgb.png", "rgb.tga"}).exitCode, 0);
    ASSERT_EQ(Texconv({"rgb.png", "rgb.JPA"}).exitCode, 0);
    CWTextureImage tga, jpa;
    const ToolBytes t = Read("rgb.tga"), j = Read("rgb.JPA");
    ASSERT_TRUE(DecodeTgaImage(t.data(), t.size(), tga));
    EXPECT_EQ(tga.nBitsPerPixel, 24);
    // An 18-byte TGA header and 32 * 32 * 3 bytes of pixels make 3090, which leaves no room for a
    // footer or an image ID.
    EXPECT_EQ(t.size(), 18u + kSide * kSide * 3);
    ASSERT_TRUE(DecodeJpaImage(j.data(), j.size(), jpa));
    // Starts at the fourth byte and steps by four, so it visits just the alpha bytes.
    for (size_t i = 3; i < jpa.pixels.size(); i += 4)
        ASSERT_EQ(jpa.pixels[i], 255);
}

// The whole path: the texture host loads each file and a quad with texture coordinates (0, 0) at
// its lower left draws the picture upright.
TEST_F(FormatTextureTest, TextureHostDrawsEachFormatUpright) {
    // The context has to exist before LoadTexture, which hands back an id that is bound below as a
    // GL texture name.
    GLTestContext gl(kSide, kSide);
    ASSERT_TRUE(gl.Ok());
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.file);
        ASSERT_EQ(Texconv({"in.png", f.file}).exitCode, 0);
        const int id = g_TextureHost.LoadTexture(f.file, 0);
        ASSERT_GT(id, 0);
        glViewport(0, 0, kSide, kSide);
        // With both matrices at identity the quad from -1 to 1 fills the viewport exactly, one
        // texel to a pixel.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // The picture's alpha goes down to 100, so blending would mix the background into the
        // colours being compared.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, GLuint(id));
        // Nearest filtering keeps neighbouring texels out of each sample, and a minifying filter
        // without mipmaps needs no further texture levels.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // White leaves the texels unchanged when the fixed pipeline multiplies them by the current
        // colour.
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
        glFinish();
        const int lo = kSide / 4, hi = 3 * kSide / 4;
        const int at[4][2] = {{lo, hi}, {hi, hi}, {lo, lo}, {hi, lo}}; // window y from the bottom
        for (int q = 0; q < 4; ++q) {
            const uint32_t rgb = gl.PixelRGB(at[q][0], at[q][1]);
            // PixelRGB packs red in the high byte, so 0xFF0000 unpacks to 255, 0, 0.
            const uint8_t got[3] = {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
            EXPECT_TRUE(Near(got, kQuadrant[q], f.tolerance)) << "quadrant " << q;
        }
    }
    // Called while gl is still in scope, so the context outlives the textures.
    g_TextureHost.Clear();
}

TEST_F(FormatTextureTest, GrayPictureBecomesEqualChannels) {
    ToolBytes gray(16 * 16 * 3, 90);
    ASSERT_TRUE(WritePng(m_dir.Path() / "gray.png", 16, 16, 3, gray));
    ASSERT_EQ(Texconv({"--quality", "100", "gray.png", "gray.jpg"}).exitCode, 0);
    const ToolBytes bytes = Read("gray.jpg");
    CWTextureImage image;
    ASSERT_TRUE(DecodeJpgImage(bytes.data(), bytes.size(), image));
    // Walks over every byte, so a colour cast in one channel fails just as a wrong brightness
    // does. Quality 100 is what permits a tolerance as small as 2.
    for (size_t i = 0; i < image.pixels.size(); ++i)
        ASSERT_NEAR(image.pixels[i], 90, 2);
}

TEST_F(FormatTextureTest, BadInputsFailWithOneLine) {
    // The extension is right and the content is not, so the failure has to come from reading the
    // file and not from the argument check.
    WriteText(m_dir.Path() / "fake.png", "not a png at all");
    // Bad arguments exit 2 and name the usage; bad input exits 1.
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"missing.png", "out.tga"}, 1},
        {{"fake.png", "out.tga"}, 1},
        {{"in.png", "out.bmp"}, 2},
        {{"in.png"}, 2},
        {{"--quality", "0", "in.png", "out.jpg"}, 2},
        {{"--bogus", "in.png", "o.tga"}, 2},
        {{"in.png", "no-folder/out.tga"}, 1},
        {{"in.png", "a_texture_name_of_thirty_two_chr.tga"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        Outcome r = Texconv(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // Compares two booleans: the usage text must appear with exit code 2 and must be absent
        // with exit code 1.
        EXPECT_EQ(r.err.find("usage: texconv") != std::string::npos, c.exitCode == 2) << r.err;
        EXPECT_TRUE(r.OneLine()) << r.err;
        EXPECT_EQ(r.err.rfind("texconv: ", 0), 0u) << r.err;
    }
    // The cases that name out.tga in this folder all fail, and none of them may leave a file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "out.tga"));
}

} // namespace
