/*
 * Checks how a text window turns its text into textured quads, one per drawn character, and how it
 * is built from XML, by the object factory and by the script function. A window needs a font,
 * sizes, an alignment and a text before SetText, which wraps the words and fills the quads that
 * Render later draws on the owner's bone. Most checks read the quads directly; one reads pixels
 * from a real GL context. Fonts and textures live in the shared g_FontCache and g_TextureHost,
 * which the fixture empties after each test.
 */
#include "FontCache.h"
#include "GLTestContext.h"
#include "GameObject.h"
#include "InterfaceSpace.h"
#include "LogCapture.h"
#include "MatrixStack.h"
#include "ObjectFactory.h"
#include "Scene.h"
#include "StringTable.h"
#include "TextWindow.h"
#include "TextureHost.h"
#include "XmlDocument.h"

#include "../render/RenderFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using fixtures::Bytes;

namespace {

// The laid-out lines as "x y text", x and y of each line's first glyph, the codes read back from
// the glyphs' texture coordinates (column from u0, row from the top v).
std::vector<std::string> Lines(const CWTextWindow& w) {
    std::vector<std::string> lines;
    // NAN is unequal to every number, so the first glyph starts a line whatever its y is.
    float lineY = NAN;
    std::string text;
    char head[64] = {};
    auto flush = [&] {
        if (!text.empty() || head[0]) lines.push_back(head + text);
        text.clear();
        head[0] = 0;
    };
    for (int32_t i = 0; i < w.m_nQuads; ++i) {
        const CWGlyphQuad& q = w.GetQuads()[i];
        const float x = q.corners[6], y = q.corners[7]; // corner C
        if (y != lineY) {
            flush();
            lineY = y;
            std::snprintf(head, sizeof head, "%.3f %.3f ", double(x), double(y));
        }
        // Undoes the cell lookup. 'A' is code 65, with u0 = 1/16 and top v = 12/16, so column 1
        // and row 16 - 12 = 4 give 4 * 16 + 1 = 65.
        const int column = int(std::lround(q.uv[0] * 16)), row = 16 - int(std::lround(q.uv[5] * 16));
        text += char(row * 16 + column);
    }
    flush();
    return lines;
}

// A 256 x 256 font picture: the cell of 'A' opaque white, every other cell transparent.
Bytes FontPicture() {
    Bytes px;
    for (int y = 0; y < 256; ++y)       // rows as stored: bottom row first
        for (int x = 0; x < 256; ++x) { // the cell of code 65: column 1, row 4 from the top
            // Stored rows run upwards while cell rows count from the top, hence the reversal: y
            // 176 to 191 is row 15 - 11 = 4, the row of 'A'.
            const int row = 15 - y / 16, column = x / 16;
            const uint8_t a = row * 16 + column == 'A' ? 255 : 0;
            px.insert(px.end(), {255, 255, 255, a});
        }
    return fixtures::MakeTga(256, 256, 32, px);
}

} // namespace

class TextWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl.Ok());
        dir.Write("even.tga", FontPicture());
        dir.Write("even.dat", Bytes(256, 16)); // every advance half a cell
        // A width byte counts in 32nds of the character size: 16 advances half a cell, 32 a whole
        // one and 8 a quarter. The three values let the tests tell the codes apart.
        Bytes widths(256, 16);
        widths['A'] = 32;
        widths[0xE0] = 8;
        dir.Write("mixed.tga", FontPicture());
        dir.Write("mixed.dat", widths);
    }
    // Runs before the members are destroyed, so the GL context still exists when fonts and
    // textures go. It also leaves the interface space for the test that entered it.
    void TearDown() override {
        g_FontCache().ReleaseAll();
        g_TextureHost.Clear();
        LeaveInterfaceSpace();
    }
    GLTestContext gl{128, 96};
    fixtures::TempDir dir;
};

TEST_F(TextWindowTest, TextIsWrappedWordByWordAndAligned) {
    // With charsize 0.1 each glyph advances 0.05 and lines lie 0.08 apart. "Hello world" is 11
    // glyphs, 0.55 wide: centred in 1.0 it starts at (1 - 0.55) / 2 = 0.225, right-aligned at
    // 0.45. In a box of 0.4 it wraps, and "Hello", 0.25 wide, starts at 0.075 when centred. A word
    // too wide for the box is not split; centred, it starts left of 0.
    struct Case {
        const char* name;
        const char* text;
        float length;
        int32_t align;
        std::vector<std::string> lines;
    } const cases[] = {
        {"one centred line", "Hello world", 1.0f, CWTextWindow::CENTER, {"0.225 0.000 Hello world"}},
        {"left", "Hello world", 1.0f, CWTextWindow::LEFT, {"0.000 0.000 Hello world"}},
        {"right", "Hello world", 1.0f, CWTextWindow::RIGHT, {"0.450 0.000 Hello world"}},
        {"second word on a second line",
         "Hello world",
         0.4f,
         CWTextWindow::LEFT,
         {"0.000 0.000 Hello", "0.000 0.080 world"}},
        {"centred on two lines",
         "Hello world",
         0.4f,
         CWTextWindow::CENTER,
         {"0.075 0.000 Hello", "0.075 0.080 world"}},
        {"a line feed ends the line and is not drawn",
         "ab\ncd",
         1.0f,
         CWTextWindow::LEFT,
         {"0.000 0.000 ab", "0.000 0.080 cd"}},
        {"two line feeds leave an empty line",
         "ab\n\ncd",
         1.0f,
         CWTextWindow::LEFT,
         {"0.000 0.000 ab", "0.000 0.160 cd"}},
        {"a trailing space is not doubled", "Hello ", 1.0f, CWTextWindow::RIGHT, {"0.750 0.000 Hello"}},
        {"consecutive spaces are drawn", "a  b", 1.0f, CWTextWindow::LEFT, {"0.000 0.000 a  b"}},
        {"a word wider than the box keeps a line of its own",
         "ab abcdefghijkl cd",
         0.4f,
         CWTextWindow::LEFT,
         {"0.000 0.000 ab", "0.000 0.080 abcdefghijkl", "0.000 0.160 cd"}},
        {"an overlong first word", "abcdefghijkl", 0.1f, CWTextWindow::CENTER, {"-0.250 0.000 abcdefghijkl"}},
        {"a box of no width", "ab cd", 0.0f, CWTextWindow::LEFT, {"0.000 0.000 ab", "0.000 0.080 cd"}},
        {"empty text", "", 1.0f, CWTextWindow::LEFT, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWTextWindow w(nullptr);
        w.SetFont("even", 1);
        w.charsize = 0.1f;
        w.length = c.length;
        w.align = c.align;
        w.text = c.text;
        w.SetText();
        EXPECT_EQ(Lines(w), c.lines);
        const std::string text = w.text.c_str();
        // SetText closes a non-empty text with a space, though the line's last space gets no quad;
        // an empty text stays empty.
        if (!text.empty()) {
            EXPECT_EQ(text.back(), ' ');
        }
    }
}

TEST_F(TextWindowTest, WithoutAFontNothingIsLaidOut) {
    CWTextWindow w;
    EXPECT_EQ(w.align, CWTextWindow::RIGHT);
    EXPECT_EQ(w.m_nFont, -1);
    w.text = "Hello";
    w.SetText();
    EXPECT_EQ(w.m_nQuads, 0);
}

TEST_F(TextWindowTest, GlyphsAreCutFromTheirCellsByUnsignedCode) {
    CWTextWindow w(nullptr);
    w.SetFont("mixed", 1);
    w.charsize = 0.5f;
    // Code 0xE0 is 224, row 14 and column 0, so its top v is (16 - 14) / 16. Read as a signed char
    // it would be negative and miss both its cell and its width. The quarter advance also cuts the
    // texture to a quarter of the cell.
    struct Case {
        uint8_t code;
        float advance, u0, u1, vBottom, vTop;
    } const cases[] = {
        {'A', 0.5f, 1 / 16.0f, 2 / 16.0f, 11 / 16.0f + 0.002f, 12 / 16.0f},
        {0xE0, 0.125f, 0, 0.25f / 16.0f, 1 / 16.0f + 0.002f, 2 / 16.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        const int32_t before = w.m_nQuads;
        // SetText also starts the quads from zero again. Without it the second glyph would land
        // behind the first, and GetQuads()[0] would show the old one.
        w.SetText(); // room for the text's one character
        EXPECT_FLOAT_EQ(w.BuildGlyph(c.code, 1, 2), c.advance);
        ASSERT_EQ(w.m_nQuads, 1) << before;
        const CWGlyphQuad& q = w.GetQuads()[0];
        const float corners[12] = {1, 2.5f, 0, 1 + c.advance, 2.5f, 0, 1, 2, 0, 1 + c.advance, 2, 0};
        for (int i = 0; i < 12; ++i)
            EXPECT_FLOAT_EQ(q.corners[i], corners[i]) << i;
        // Four corners but six texture pairs: they serve two triangles, A B C and B D C, so B and
        // C appear twice.
        const float uv[12] = {c.u0, c.vBottom, c.u1, c.vBottom, c.u0, c.vTop,
                              c.u1, c.vBottom, c.u1, c.vTop,    c.u0, c.vTop};
        for (int i = 0; i < 12; ++i)
            EXPECT_FLOAT_EQ(q.uv[i], uv[i]) << i;
    }
}

TEST_F(TextWindowTest, TextIsDrawnInTheCurrentColourOnItsBone) {
    EnterInterfaceSpace(); // eight units a pixel
    glEnable(GL_BLEND);

    auto owner = std::make_unique<GAME_OBJECT>();
    owner->SetBoneCount(1);
    // At eight units a pixel the bone lies at pixel x 10, 20 rows from the top. The first A covers
    // x 10 to 30, the x 30 to 40 and the second A 40 to 60, which is where the probes below fall.
    owner->m_pBones[0].position = vec3_t(80, 160, 0);
    auto* w = new CWTextWindow(nullptr);
    owner->Attach(w);
    owner->Update(0);
    w->SetFont("mixed", 1);
    w->charsize = 160;
    w->length = 800;
    w->align = CWTextWindow::LEFT;
    w->text = "AxA"; // 'A' is a whole cell wide (160 units, 20 pixels), 'x' half of one
    w->SetText();
    ASSERT_EQ(w->m_nQuads, 3);

    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 0, 0, 1);
    owner->Render(0);
    float colour[4];
    // Drawing must leave the current colour as the caller set it.
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[1], 0.0f);

    // Pixel rows from the bottom: the line spans y 160 .. 320 units, rows 96 - 40 .. 96 - 20.
    struct Probe {
        const char* where;
        int x, y;
        uint32_t rgb;
    } const probes[] = {
        {"first A", 15, 66, 0xFF0000},        {"x draws its transparent cell", 35, 66, 0x0000FF},
        {"second A", 50, 66, 0xFF0000},       {"after the text", 70, 66, 0x0000FF},
        {"above the line", 15, 80, 0x0000FF}, {"below the line", 15, 52, 0x0000FF},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(gl.PixelRGB(p.x, p.y), p.rgb) << p.where;

    // Without an owner nothing is drawn.
    owner->lptr = nullptr;
    w->uptr = nullptr;
    glClear(GL_COLOR_BUFFER_BIT);
    w->Render(0);
    EXPECT_EQ(gl.PixelRGB(15, 66), 0x0000FFu);
    // The window has no delete of its own here, so both links are put back before owner is
    // destroyed.
    w->uptr = owner.get();
    owner->lptr = w;
    glDisable(GL_BLEND);
}

TEST_F(TextWindowTest, TheSceneElementSetsTheFields) {
    // Length, height and charsize are read in hundredths, so "50" becomes 0.5. A missing align
    // means centred, but a value other than the exact CENTER or RIGHT, such as "center", gives
    // left.
    struct Case {
        const char* name;
        const char* attributes;
        int32_t bone;
        float length, height, charsize;
        const char* text;
        int32_t align;
        bool font;
    } const cases[] = {
        {"no attributes", "", 0, 1.0f, 1.0f, 0.02f, " ", CWTextWindow::CENTER, false},
        {"all",
         "parent_bone_id=\"2\" texture=\"Even\" length=\"50\" height=\"20\" charsize=\"5\" text=\"Hi\" "
         "align=\"RIGHT\"",
         2, 0.5f, 0.2f, 0.05f, "Hi ", CWTextWindow::RIGHT, true},
        {"centred", "align=\"CENTER\" text=\"a \"", 0, 1.0f, 1.0f, 0.02f, "a ", CWTextWindow::CENTER, false},
        {"lower-case align means left", "align=\"center\"", 0, 1.0f, 1.0f, 0.02f, " ", CWTextWindow::LEFT,
         false},
        {"Cyrillic becomes the fonts' code page", "text=\"\xD0\x90\xD0\xB1\xD1\x8F\"", 0, 1.0f, 1.0f, 0.02f,
         "\xC0\xE1\xFF ", CWTextWindow::CENTER, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWXmlDocument doc;
        ASSERT_TRUE(doc.Parse((std::string("<text_window ") + c.attributes + "/>").c_str()));
        CWTextWindow w(nullptr);
        w.ReadXML(doc.GetDocumentElement());
        EXPECT_EQ(w.nptr, c.bone);
        EXPECT_FLOAT_EQ(w.length, c.length);
        EXPECT_FLOAT_EQ(w.height, c.height);
        EXPECT_FLOAT_EQ(w.charsize, c.charsize);
        EXPECT_EQ(std::string(w.text.c_str()), c.text);
        EXPECT_EQ(w.align, c.align);
        EXPECT_EQ(w.m_nFont >= 0, c.font);
        if (c.font) {
            EXPECT_EQ(w.m_nTexture, g_FontCache().GetAt(w.m_nFont)->m_nTexture);
            EXPECT_EQ(g_FontCache().GetAt(w.m_nFont)->m_nPriority, 1);
            EXPECT_EQ(w.m_nQuads, 2);
        }
    }
}

TEST_F(TextWindowTest, TheObjectFactoryBuildsItAndItWritesItsElement) {
    CWXmlDocument doc;
    ASSERT_TRUE(
        doc.Parse("<object name=\"t\"><position owner_bone_id=\"0\" bonecount=\"1\"/>"
                  "<text_window texture=\"even\" text=\"Hi\" length=\"100\" charsize=\"10\"/></object>"));
    std::unique_ptr<GAME_OBJECT> obj(BuildObjectFromXML(doc.GetDocumentElement(), nullptr));
    ASSERT_NE(obj, nullptr);
    ASSERT_NE(obj->lptr, nullptr);
    ASSERT_EQ(obj->lptr->GetObjectClass(), OBJCLASS_TEXT_WINDOW);
    auto* w = static_cast<CWTextWindow*>(obj->lptr);
    EXPECT_EQ(w->uptr, obj.get());
    EXPECT_EQ(w->m_nQuads, 2);
    // Writing undoes the scaling by a hundred: the unset height of 1 comes out as 100.0000. The
    // texture is written with its extension and the text with the space added by SetText.
    EXPECT_EQ(std::string(w->GetXML().c_str()),
              "<text_window parent_bone_id=\"0\" texture=\"even.tga\" text=\"Hi \" length=\"100.0000\" "
              "height=\"100.0000\" charsize=\"10.0000\" align=\"CENTER\" >\n\r</text_window>\n\r");
}

TEST_F(TextWindowTest, TheScriptFunctionLooksTheTextUp) {
    CWStringTable table;
    table.Add({CWString("greeting"), CWString("Hello world")});
    std::unique_ptr<LINK> link(
        TextWindowCreate(table, "greeting", "even", vec3_t(5, 5, 5), vec3_t(1, 2, 0), 0, CWTextWindow::LEFT));
    auto* w = static_cast<CWTextWindow*>(link.get());
    EXPECT_EQ(w->GetObjectClass(), OBJCLASS_TEXT_WINDOW);
    EXPECT_EQ(w->uptr, nullptr);
    EXPECT_EQ(std::string(w->text.c_str()), "Hello world ");
    // Sizes given here are used as they are, not as hundredths as in the XML element.
    EXPECT_FLOAT_EQ(w->length, 1);
    EXPECT_FLOAT_EQ(w->height, 2);
    EXPECT_EQ(w->align, CWTextWindow::LEFT);
    EXPECT_EQ(g_FontCache().GetAt(w->m_nFont)->m_nPriority, -1);
    EXPECT_EQ(w->m_nQuads, 11);

    // An unknown key shows the key itself; null texts read as empty.
    std::unique_ptr<LINK> other(TextWindowCreate(table, "tip_1", "even", vec3_t(), vec3_t(9, 1, 0), 1, 7));
    EXPECT_EQ(std::string(static_cast<CWTextWindow*>(other.get())->text.c_str()), "tip_1 ");
    std::unique_ptr<LINK> empty(TextWindowCreate(table, nullptr, nullptr, vec3_t(), vec3_t(), 1, 0));
    EXPECT_EQ(static_cast<CWTextWindow*>(empty.get())->m_nQuads, 0);
}

// The fonts hold texture ids, so emptying the texture host takes them along: a font loaded
// afterwards gets a texture of its own, not a slot some other texture took meanwhile.
TEST_F(TextWindowTest, ClearingTheWholeSceneEmptiesTheFontsWithTheTextures) {
    const int slot = g_FontCache().Load("even", 1);
    ASSERT_GE(slot, 0);
    {
        SCENE scene;
        scene.Delete(255);
    }
    EXPECT_EQ(g_FontCache().GetCount(), 0);
    EXPECT_EQ(g_TextureHost.m_nCount, 0);
    // Another texture is loaded first and may take the slot the font's texture had. A font left in
    // the cache would still hold that old id and draw with the wrong picture.
    const int other = g_TextureHost.LoadTexture("mixed.tga", 0);
    const int again = g_FontCache().Load("even", 1);
    EXPECT_NE(g_FontCache().GetAt(again)->m_nTexture, other);
    EXPECT_GT(g_FontCache().GetAt(again)->m_nTexture, 0);
}
