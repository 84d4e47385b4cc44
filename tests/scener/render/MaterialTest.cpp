/*
 * Drives material loading end to end: a spec is encoded to bytes, written into a temporary folder,
 * loaded through the global material host, and the resulting record compared with the spec.
 * Loading may pull textures into the global texture host, so reference counts on both sides are
 * checked. Both hosts are global state shared by the tests and are emptied after each one, which
 * is what makes exact slot numbers predictable. Captured log lines show whether a file was really
 * read or an existing record was reused.
 */
#include "GLTestContext.h"
#include "LogCapture.h"
#include "MaterialHost.h"
#include "RenderFixtures.h"
#include "TextureHost.h"

#include <gtest/gtest.h>

#include <memory>

using namespace fixtures;

namespace {

// One GL context serves the whole suite, while the temporary folder is new for each test because
// gtest builds a fresh fixture object per test.
class MaterialTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { s_context = std::make_unique<GLTestContext>(16, 16); }
    static void TearDownTestSuite() { s_context.reset(); }
    // A fatal failure here makes gtest skip the test body, so no test makes GL calls without a
    // working context.
    void SetUp() override { ASSERT_TRUE(s_context->Ok()); }
    // Materials go first because they hold references into the texture host and give them back
    // when freed.
    void TearDown() override {
        g_MaterialHost.Clear();
        g_TextureHost.Clear();
    }
    // Returns -1 when no texture has this key and otherwise its reference count, so 0 means the
    // record can still be found but has no user.
    int TextureUses(const char* key) {
        int id = g_TextureHost.FindTexture(key);
        return id < 0 ? -1 : g_TextureHost.GetTexture(id)->m_nRefCount;
    }

    static std::unique_ptr<GLTestContext> s_context;
    TempDir m_dir;
};
std::unique_ptr<GLTestContext> MaterialTest::s_context;

TEST_F(MaterialTest, VersionOneWithoutTextures) {
    MatSpec spec;
    spec.version = 1;
    spec.ambient[0] = 255;
    spec.ambient[2] = 128;
    spec.diffuse[1] = 51;
    spec.specular[3] = 200; // ignored
    spec.values[0] = 1.5f;
    spec.values[2] = -2.0f;
    Bytes file = MakeMat(spec);
    // Checks the fixture itself, so that a later mismatch points at the loader and not at the
    // encoder.
    ASSERT_EQ(file.size(), 32u);
    m_dir.Write("plain.mat", file);
    LogCapture log;
    int32_t slot = g_MaterialHost.LoadMaterial("plain.mat");
    ASSERT_EQ(slot, 1);
    // The first load grows the empty table to ten records; slot 0 is kept as the failure result,
    // so the first material lands in slot 1.
    EXPECT_EQ(g_MaterialHost.m_nCount, 10);
    EXPECT_TRUE(log.Has("Materials hostsize is 10"));
    EXPECT_TRUE(log.Has("plain"));
    EXPECT_TRUE(log.Has("Start reading material"));
    EXPECT_TRUE(log.Has("Read complete"));
    const CWMaterial* m = g_MaterialHost.GetMaterial(slot);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_strName, "plain");
    EXPECT_EQ(m->m_nIndex, 1);
    EXPECT_EQ(m->m_nRefCount, 1);
    EXPECT_FLOAT_EQ(m->m_fAmbient[0], 1.0f);
    EXPECT_FLOAT_EQ(m->m_fAmbient[1], 0.0f);
    // Colour bytes are divided by 255: 128 / 255 = 0.50196, and the 51 below gives 0.2.
    EXPECT_NEAR(m->m_fAmbient[2], 0.50196f, 1e-5);
    EXPECT_NEAR(m->m_fDiffuse[1], 0.2f, 1e-6);
    EXPECT_FLOAT_EQ(m->m_fValues[0], 1.5f);
    EXPECT_FLOAT_EQ(m->m_fValues[2], -2.0f);
    EXPECT_EQ(m->m_bTransparent, 0);
    EXPECT_EQ(m->m_bTwoSided, 0);
    // The OR is zero only when all four texture fields are zero.
    EXPECT_EQ(m->m_nTexture1 | m->m_nTexture2 | m->m_nTexture3 | m->m_nReflectTexture, 0);
}

// A switch byte counts as on only when it equals 1; 2 and 255 both read as off.
TEST_F(MaterialTest, SwitchesTakeExactlyOne) {
    struct Case {
        uint8_t transparent, twoSided;
        int32_t wantTransparent, wantTwoSided;
    };
    const Case cases[] = {{1, 0, 1, 0}, {2, 1, 0, 1}, {255, 2, 0, 0}};
    int n = 0;
    for (const Case& c : cases) {
        MatSpec spec;
        spec.transparent = c.transparent;
        spec.twoSided = c.twoSided;
        // Each case needs its own name, because loading a name already held would share the old
        // record and never read the new file.
        std::string name = "sw" + std::to_string(n++) + ".mat";
        m_dir.Write(name, MakeMat(spec));
        const CWMaterial* m = g_MaterialHost.GetMaterial(g_MaterialHost.LoadMaterial(name.c_str()));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->m_bTransparent, c.wantTransparent) << int(c.transparent);
        EXPECT_EQ(m->m_bTwoSided, c.wantTwoSided) << int(c.twoSided);
    }
}

TEST_F(MaterialTest, TexturesRelativeToTheFolderWithFlagsThree) {
    m_dir.Write("data\\bark.tga", MakeSolidTga(2, 2, 1, 2, 3));
    m_dir.Write("data\\shine.tga", MakeSolidTga(2, 2, 9, 9, 9));
    MatSpec spec;
    // 9 is 1 | 8, so the two names go, in order, to the first texture and the reflection texture.
    spec.flags = 9 | 16; // bit 16 is ignored
    spec.textures = {"bark.tga", "shine.tga"};
    m_dir.Write("data\\wood.mat", MakeMat(spec));
    // The mixed case must still find the lower-case file, and the texture names are looked up in
    // the material's own folder.
    const CWMaterial* m = g_MaterialHost.GetMaterial(g_MaterialHost.LoadMaterial("Data\\Wood.MAT"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_nTexture1, g_TextureHost.FindTexture("bark"));
    EXPECT_EQ(m->m_nReflectTexture, g_TextureHost.FindTexture("shine"));
    EXPECT_GT(m->m_nTexture1, 0);
    EXPECT_GT(m->m_nReflectTexture, 0);
    EXPECT_EQ(m->m_nTexture2, 0);
    EXPECT_EQ(m->m_nTexture3, 0);
    // The field doubles as the GL texture name, so it can be bound directly to inspect the filter.
    glBindTexture(GL_TEXTURE_2D, GLuint(m->m_nTexture1));
    GLint minFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);

    // A texture that does not load leaves the fallback slot.
    MatSpec lost;
    // Flag 2 selects the second texture; its missing file does not fail the material.
    lost.flags = 2;
    lost.textures = {"nowhere.tga"};
    m_dir.Write("data\\lost.mat", MakeMat(lost));
    const CWMaterial* l = g_MaterialHost.GetMaterial(g_MaterialHost.LoadMaterial("data\\lost.mat"));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->m_nTexture2, 0);
}

TEST_F(MaterialTest, SharedByNameAndFreedAtZero) {
    m_dir.Write("a\\tex.tga", MakeSolidTga(2, 2, 1, 2, 3));
    MatSpec spec;
    spec.flags = 1;
    spec.textures = {"tex.tga"};
    m_dir.Write("a\\wood.mat", MakeMat(spec));
    m_dir.Write("b\\wood.mat", MakeMat(spec));
    LogCapture log;
    // The key drops folder, case and extension, so both paths mean "wood" and the second load only
    // raises the count.
    int32_t first = g_MaterialHost.LoadMaterial("a\\Wood.MAT");
    int32_t second = g_MaterialHost.LoadMaterial("b\\wood.mat");
    ASSERT_EQ(first, 1);
    EXPECT_EQ(second, first);
    EXPECT_EQ(g_MaterialHost.GetMaterial(first)->m_nRefCount, 2);
    EXPECT_EQ(log.Count("Start reading material"), 1u);
    EXPECT_EQ(TextureUses("tex"), 1);

    // The count goes from 2 to 1, so the record must survive until the next release.
    EXPECT_TRUE(g_MaterialHost.ReleaseMaterial(first));
    EXPECT_EQ(g_MaterialHost.GetMaterial(first)->m_strName, "wood");
    EXPECT_TRUE(g_MaterialHost.ReleaseMaterial(first));
    // Freed at once: the record is empty and its texture given back.
    EXPECT_EQ(g_MaterialHost.GetMaterial(first)->m_nIndex, 0);
    EXPECT_EQ(g_MaterialHost.GetMaterial(first)->m_strName, "");
    EXPECT_EQ(TextureUses("tex"), 0);
    // Refused releases: an already empty record, a negative slot, one past the ten-record table,
    // and slot 0.
    EXPECT_FALSE(g_MaterialHost.ReleaseMaterial(first));
    EXPECT_FALSE(g_MaterialHost.ReleaseMaterial(-1));
    EXPECT_FALSE(g_MaterialHost.ReleaseMaterial(10));
    EXPECT_FALSE(g_MaterialHost.ReleaseMaterial(0));
    EXPECT_EQ(g_MaterialHost.GetMaterial(10), nullptr);

    // Loading again reads the file again.
    EXPECT_EQ(g_MaterialHost.LoadMaterial("a\\wood.mat"), first);
    EXPECT_EQ(log.Count("Start reading material"), 2u);
}

TEST_F(MaterialTest, LongKeysCompareInFull) {
    // The two keys differ only in their 41st character, so comparing a shorter prefix would merge
    // them.
    const std::string stem(40, 'w');
    m_dir.Write(stem + "1.mat", MakeMat(MatSpec()));
    m_dir.Write(stem + "2.mat", MakeMat(MatSpec()));
    const int32_t one = g_MaterialHost.LoadMaterial((stem + "1.mat").c_str());
    const int32_t two = g_MaterialHost.LoadMaterial((stem + "2.mat").c_str());
    EXPECT_GT(one, 0);
    EXPECT_GT(two, 0);
    EXPECT_NE(one, two);
    EXPECT_EQ(g_MaterialHost.LoadMaterial((stem + "1.MAT").c_str()), one);
    EXPECT_EQ(g_MaterialHost.GetMaterial(one)->m_nRefCount, 2);
}

TEST_F(MaterialTest, FreeSlotRule) {
    for (const char* n : {"m1", "m2", "m3"})
        m_dir.Write(std::string(n) + ".mat", MakeMat(MatSpec()));
    EXPECT_EQ(g_MaterialHost.LoadMaterial("m1.mat"), 1);
    EXPECT_EQ(g_MaterialHost.LoadMaterial("m2.mat"), 2);
    g_MaterialHost.ReleaseMaterial(1);
    EXPECT_EQ(g_MaterialHost.LoadMaterial("m3.mat"), 1); // the first never-used slot, from 1 up
    // Slots 3 to 9 are still unused, so the seven loads fill the table exactly and the eleventh
    // has to grow it to 20.
    for (int i = 0; i < 7; ++i) {
        std::string n = "more" + std::to_string(i) + ".mat";
        m_dir.Write(n, MakeMat(MatSpec()));
        EXPECT_EQ(g_MaterialHost.LoadMaterial(n.c_str()), 3 + i);
    }
    m_dir.Write("eleventh.mat", MakeMat(MatSpec()));
    LogCapture log;
    EXPECT_EQ(g_MaterialHost.LoadMaterial("eleventh.mat"), 10);
    EXPECT_EQ(g_MaterialHost.m_nCount, 20);
    EXPECT_TRUE(log.Has("Materials hostsize is 20"));
}

TEST_F(MaterialTest, DamagedFilesGiveSlotZeroAndHoldNothing) {
    m_dir.Write("t.tga", MakeSolidTga(2, 2, 1, 2, 3));
    MatSpec spec;
    spec.flags = 3;
    spec.textures = {"t.tga", "t.tga"};
    Bytes good = MakeMat(spec);
    Bytes badMagic = good;
    badMagic[2] = 'X';
    Bytes version0 = good;
    version0[3] = 0;
    Bytes unterminated = good;
    // Fills 32 bytes of texture name, leaving no terminating zero inside the field.
    for (size_t i = 34; i < 66; ++i)
        unterminated[i] = 'a';
    struct Case {
        const char* what;
        Bytes file;
    };
    std::vector<Case> cases = {
        {"magic MAX", badMagic}, {"version 0", version0}, {"name without end", unterminated}};
    for (size_t cut : {size_t(0), size_t(2), size_t(6), size_t(20), size_t(33), size_t(40), good.size() - 1})
        cases.push_back({"cut", Bytes(good.begin(), good.begin() + long(cut))});
    for (const Case& c : cases) {
        m_dir.Write("bad.mat", c.file);
        EXPECT_EQ(g_MaterialHost.LoadMaterial("bad.mat"), 0) << c.what << " " << c.file.size();
        // Accepts -1 (texture never loaded) as well as 0 (loaded, then given back when the
        // material failed).
        EXPECT_LE(TextureUses("t"), 0) << c.what;
        // The record is left empty for the next load.
        if (g_MaterialHost.m_nCount > 1) {
            // The guard matters because a table that has not grown has no record 1 to look at.
            EXPECT_EQ(g_MaterialHost.GetMaterial(1)->m_nIndex, 0);
        }
    }
    EXPECT_EQ(g_MaterialHost.LoadMaterial("missing.mat"), 0);
    // Neither this path nor the next leaves any key once folder and extension are removed.
    EXPECT_EQ(g_MaterialHost.LoadMaterial("dir\\"), 0);
    EXPECT_EQ(g_MaterialHost.LoadMaterial(".mat"), 0);
    m_dir.Write("bad.mat", good);
    EXPECT_EQ(g_MaterialHost.LoadMaterial("bad.mat"), 1);
    // Both texture fields name the same file, so one material holds two references.
    EXPECT_EQ(TextureUses("t"), 2);
}

// An old version 1 file must not inherit the switches of the material whose record it takes over.
TEST_F(MaterialTest, ReusedRecordStartsWithSwitchesOff) {
    MatSpec transparent;
    transparent.transparent = 1;
    transparent.twoSided = 1;
    m_dir.Write("glass.mat", MakeMat(transparent));
    MatSpec old;
    old.version = 1;
    m_dir.Write("old.mat", MakeMat(old));
    int32_t slot = g_MaterialHost.LoadMaterial("glass.mat");
    ASSERT_EQ(slot, 1);
    // An unreferenced record still loaded is the second choice of the free-slot search.
    g_MaterialHost.GetMaterial(slot)->m_nRefCount = 0;
    for (int i = 2; i < 10; ++i)
        g_MaterialHost.GetMaterial(i)->m_nIndex = i; // occupy the never-used slots
    // With every other slot occupied, the search falls back to slot 1, which still holds the glass
    // data with both switches on.
    EXPECT_EQ(g_MaterialHost.LoadMaterial("old.mat"), 1);
    const CWMaterial* m = g_MaterialHost.GetMaterial(1);
    EXPECT_EQ(m->m_strName, "old");
    EXPECT_EQ(m->m_bTransparent, 0);
    EXPECT_EQ(m->m_bTwoSided, 0);
}

} // namespace
