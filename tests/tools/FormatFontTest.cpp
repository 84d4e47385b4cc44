/*
 * Runs the font maker on a system font and checks its two outputs, a picture holding a 16 by 16
 * grid of glyph cells and a table of 256 widths. The fixture's Make runs the tool in a temporary
 * folder and decodes both files into a CWMadeFont, whose Ink and Width answer questions about one
 * character code. One test then loads the same files through the engine's font cache, which needs
 * a live GL context, and compares the widths. The last test covers refused arguments.
 */
#include "FontCache.h"
#include "FormatToolRun.h"
#include "GLTestContext.h"
#include "ResourceLocation.h"
#include "TextureHost.h"
#include "TextureImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace formattools;

namespace {

// The tests need this font installed at this path; without it each call to Make fails.
const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The font maker's picture as the engine reads it (bottom row first) and its widths.
struct CWMadeFont {
    CWTextureImage image;
    std::string widths;

    // The largest alpha in the cell of code c (row 0 of the grid at the picture's top).
    int Ink(int c) const {
        // The grid has 16 columns, so a picture 256 wide has cells of 16 pixels.
        const int cell = image.nWidth / 16;
        int most = 0;
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x) {
                // The rows are stored bottom first, so y is flipped. For 'A' (65) with 16-pixel
                // cells, column 1 and row 4 give px 16 and py 255 - 64 = 191 at the cell's top
                // left corner.
                const int px = (c % 16) * cell + x, py = image.nHeight - 1 - ((c / 16) * cell + y);
                most = std::max(most,
                                int(image.pixels[(size_t(py) * size_t(image.nWidth) + size_t(px)) * 4 + 3]));
            }
        return most;
    }
    // The cast keeps widths above 127 from turning negative where char is signed.
    int Width(int c) const { return uint8_t(widths[size_t(c)]); }
};

class FormatFontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name into this array, so it can't be a string literal.
        char pattern[] = "/tmp/wl-font-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // The last argument must be the output stem, because the names of both result files are built
    // from it. A width table of the wrong size counts as failure, which keeps Width within bounds
    // for codes 0 to 255.
    bool Make(const std::vector<std::string>& args, CWMadeFont& font) {
        const Outcome r = RunTool(FONTMAKER_PROGRAM, args, dir);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string out = args.back();
        const std::string tga = ReadText(dir / (out + ".tga"));
        font.widths = ReadText(dir / (out + ".dat"));
        return r.exitCode == 0 && font.widths.size() == 256 &&
               DecodeTgaImage(reinterpret_cast<const uint8_t*>(tga.data()), tga.size(), font.image);
    }
    std::filesystem::path dir;
};

} // namespace

TEST_F(FormatFontTest, GlyphsSitInTheirWindows1251CellsWithTheirAdvances) {
    CWMadeFont font;
    ASSERT_TRUE(Make({"--cell", "16", kDejaVu, "font"}, font));
    EXPECT_EQ(font.image.nWidth, 256);
    EXPECT_EQ(font.image.nHeight, 256);
    EXPECT_EQ(font.image.nBitsPerPixel, 32);
    struct Case {
        const char* name;
        int code;
        bool ink;
    } const cases[] = {
        {"A", 'A', true},
        {"g", 'g', true},
        {"space", ' ', false},
        {"control code", 7, false},
        {"no character (0x98)", 0x98, false},
        {"Cyrillic A (0xC0)", 0xC0, true},
        {"Cyrillic ya (0xFF)", 0xFF, true},
        {"Cyrillic Yo (0xA8)", 0xA8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Alpha runs to 255, so faint edge pixels alone don't count as ink: a drawn glyph needs at
        // least one pixel above 128.
        EXPECT_EQ(font.Ink(c.code) > 128, c.ink) << font.Ink(c.code);
        if (c.ink) {
            EXPECT_GT(font.Width(c.code), 0);
        }
    }
    // A space draws nothing but must still move the pen, unlike 0x98, which has no character and
    // so no width.
    EXPECT_GT(font.Width(' '), 0);
    EXPECT_GT(font.Width('W'), font.Width('i'));
    EXPECT_EQ(font.Width(0x98), 0);
    EXPECT_LE(font.Width('W'), 32); // inside its cell

    CWMadeFont narrow;
    ASSERT_TRUE(Make({"--cell", "16", "--condense", "0.7", kDejaVu, "narrow"}, narrow));
    EXPECT_LT(narrow.Width('W'), font.Width('W'));
    EXPECT_EQ(narrow.Ink('W') > 128, true);
}

TEST_F(FormatFontTest, TheEngineLoadsTheMadeFont) {
    // Declared before the cache so that the context is destroyed after it.
    GLTestContext gl;
    ASSERT_TRUE(gl.Ok());
    CWMadeFont made;
    ASSERT_TRUE(Make({kDejaVu, "Title"}, made));
    ClearResourceLocations();
    AddPathLocation((dir.string() + "/").c_str());
    CWFontCache cache;
    const int slot = cache.Load("Title", 1);
    ASSERT_GE(slot, 0);
    EXPECT_GT(cache.GetAt(slot)->m_nTexture, 0);
    // Without --cell the picture is 512 wide, which makes 32-pixel cells.
    EXPECT_EQ(g_TextureHost.GetTexture(cache.GetAt(slot)->m_nTexture)->m_nWidth, 512);
    for (int c : {int('A'), int('i'), 0xE0})
        EXPECT_EQ(cache.GetAt(slot)->m_nWidths[c], made.Width(c)) << c;
    cache.ReleaseAll();
    // The texture host is global and outlives this test's context, so it is emptied while the
    // context still exists.
    g_TextureHost.Clear();
    ClearResourceLocations();
}

TEST_F(FormatFontTest, BadArgumentsAndAMissingFontAreRefusedOnOneLine) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    } const cases[] = {
        {{kDejaVu}, 2},
        {{"--cell", "7", kDejaVu, "x"}, 2},
        {{"--cell", "12.5", kDejaVu, "x"}, 2},
        {{"--condense", "2", kDejaVu, "x"}, 2},
        {{"--bold", kDejaVu, "x"}, 2},
        {{"/nonexistent.ttf", "x"}, 1},
    };
    // Wrong usage exits with 2, whereas a well-formed command whose font can't be found exits with
    // 1.
    for (const Case& c : cases) {
        const Outcome r = RunTool(FONTMAKER_PROGRAM, c.args, dir);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
        EXPECT_TRUE(r.OneLine()) << r.err;
    }
    // The refused commands all name x as output or lack one, so this one check covers the whole
    // table.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.tga"));
}
