/*
 * Checks the font cache from the raw width table up to shared records. Load turns a name into a
 * record that holds a texture reference from g_TextureHost and 256 character widths from a .dat
 * file, and later loads of the same font return that record with a higher count. Missing files do
 * not stop a load but leave default values. LogCapture has to exist before the loads whose
 * messages a test counts.
 */
#include "FontCache.h"
#include "GLTestContext.h"
#include "LogCapture.h"
#include "TextureHost.h"

#include "RenderFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using fixtures::Bytes;

TEST(FontWidthsTest, AShortOrLongFileKeepsEveryCodeInRange) {
    struct Case {
        const char* name;
        size_t size;
        bool full;
        // Byte i of the file is the width of code i. With 100 bytes, code 99 is the last one read
        // and code 100 gets the default of 20; the result is then false. Bytes past the 256th are
        // ignored.
        int32_t width0, width99, width100, width255;
    } const cases[] = {
        {"exact", 256, true, 0, 99, 100, 255},
        {"short", 100, false, 0, 99, 20, 20},
        {"empty", 0, false, 20, 20, 20, 20},
        {"longer", 300, true, 0, 99, 100, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data(c.size);
        for (size_t i = 0; i < c.size; ++i)
            data[i] = uint8_t(i);
        int32_t widths[256];
        EXPECT_EQ(ReadFontWidths(data.data(), data.size(), widths), c.full);
        EXPECT_EQ(widths[0], c.width0);
        EXPECT_EQ(widths[99], c.width99);
        EXPECT_EQ(widths[100], c.width100);
        EXPECT_EQ(widths[255], c.width255);
    }
}

class FontCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl.Ok());
        dir.Write("font.tga", fixtures::MakeSolidTga(16, 16, 255, 255, 255));
        dir.Write("narrow.tga", fixtures::MakeSolidTga(16, 16, 255, 255, 255));
        Bytes widths(256, 12);
        // One width differs from the rest, so a table that is shifted or not read at all would be
        // noticed.
        widths['A'] = 30;
        dir.Write("font.dat", widths);
    }
    // The fonts hold references into the global texture host, so the cache lets go first and the
    // host is cleared after it. Otherwise the textures would reach into the next test.
    void TearDown() override {
        cache.ReleaseAll();
        g_TextureHost.Clear();
    }
    GLTestContext gl;
    fixtures::TempDir dir;
    CWFontCache cache;
};

TEST_F(FontCacheTest, AFontIsLoadedOnceAndSharedByName) {
    LogCapture log;
    const int first = cache.Load("Font", 1);
    ASSERT_EQ(first, 0); // the first font takes record 0
    const CWFont* font = cache.GetAt(first);
    ASSERT_NE(font, nullptr);
    EXPECT_GT(font->m_nTexture, 0);
    EXPECT_EQ(font->m_nWidths[int('A')], 30);
    EXPECT_EQ(font->m_nWidths[int('B')], 12);
    EXPECT_EQ(std::string(font->m_szName), "font");
    EXPECT_EQ(log.Count("Hit"), 0u);

    // Any letter case and an extension reach the same record.
    EXPECT_EQ(cache.Load("FONT", -1), first);
    EXPECT_EQ(cache.Load("font.tga", 1), first);
    EXPECT_EQ(log.Count("Hit"), 2u);
    // Three loads of one font make three references.
    EXPECT_EQ(cache.GetAt(first)->m_nRefCount, 3);
    EXPECT_EQ(cache.GetAt(first)->m_nPriority, 1);

    // Without a width file every code is 20 wide; an unknown font still loads, on the fallback.
    const int narrow = cache.Load("narrow", 1);
    EXPECT_NE(narrow, first);
    EXPECT_EQ(cache.GetAt(narrow)->m_nWidths[int('A')], 20);
    // With neither file present the font still gets a record, with texture 0 and default widths,
    // so callers can use the index as usual.
    const int missing = cache.Load("nothere", 1);
    ASSERT_GE(missing, 0);
    EXPECT_EQ(cache.GetAt(missing)->m_nTexture, 0);
    EXPECT_EQ(cache.GetAt(missing)->m_nWidths[200], 20);
    // Without a name there is nothing to look up, and the result is -1 instead of a record.
    EXPECT_EQ(cache.Load("", 1), -1);
    EXPECT_EQ(cache.Load(nullptr, 1), -1);
}

TEST_F(FontCacheTest, ReleasingTheCacheGivesTheTexturesBack) {
    const int slot = cache.Load("font", 1);
    const int texture = cache.GetAt(slot)->m_nTexture;
    ASSERT_GT(texture, 0);
    EXPECT_EQ(g_TextureHost.GetTexture(texture)->m_nRefCount, 1);
    cache.ReleaseAll();
    // The host keeps the texture's record with no holders left, so it can still be queried here.
    EXPECT_EQ(g_TextureHost.GetTexture(texture)->m_nRefCount, 0);
    EXPECT_EQ(cache.GetCount(), 0);
    // Loaded again afterwards, the font is read afresh.
    EXPECT_EQ(cache.Load("font", 1), 0);
    EXPECT_EQ(cache.GetAt(0)->m_nWidths[int('A')], 30);
}

TEST_F(FontCacheTest, AShortWidthFileIsLogged) {
    dir.Write("short.tga", fixtures::MakeSolidTga(16, 16, 255, 255, 255));
    dir.Write("short.dat", Bytes(10, 7));
    LogCapture log;
    const int slot = cache.Load("short", 1);
    // Code 9 is the last one the ten bytes cover, and code 10 is the first to get the default.
    EXPECT_EQ(cache.GetAt(slot)->m_nWidths[9], 7);
    EXPECT_EQ(cache.GetAt(slot)->m_nWidths[10], 20);
    EXPECT_TRUE(log.HasSubstring("short.dat"));
}
