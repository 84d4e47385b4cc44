// matc's files read back through the engine's material cache.
#include "FormatToolRun.h"
#include "GLTestContext.h"
#include "MaterialHost.h"
#include "RenderFixtures.h"
#include "TextureHost.h"

#include <gtest/gtest.h>

#include <memory>

using namespace formattools;

namespace {

// One GL context serves the whole suite, while the folder and its textures are made anew for each
// test.
class FormatMaterialTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { s_context = std::make_unique<GLTestContext>(16, 16); }
    static void TearDownTestSuite() { s_context.reset(); }
    void SetUp() override {
        // A fatal failure here makes the test body be skipped, so no test loads textures without a
        // context.
        ASSERT_TRUE(s_context->Ok());
        // The textures go into the folder where the .MAT files are written, because materials name
        // them without a path. This also creates mat, which the tool's default output needs.
        for (const char* name : {"t1.tga", "t2.tga", "t3.tga", "env.tga"})
            m_dir.Write(std::string("mat\\") + name, fixtures::MakeSolidTga(2, 2, 10, 20, 30));
    }
    // The hosts are global, so they are emptied after each test to keep its slots from the next
    // one, and while the context still lives.
    void TearDown() override {
        g_MaterialHost.Clear();
        g_TextureHost.Clear();
    }
    // The output name is relative to m_dir, where the tool runs. Loading the file later uses the
    // engine's backslash form of the same path.
    Outcome Matc(const std::string& text, const std::string& out = "mat/out.MAT") {
        WriteText(m_dir.Path() / "in.txt", text);
        return RunTool(MATC_PROGRAM, {"in.txt", out}, m_dir.Path());
    }

    fixtures::TempDir m_dir;
    static std::unique_ptr<GLTestContext> s_context;
};
std::unique_ptr<GLTestContext> FormatMaterialTest::s_context;

TEST_F(FormatMaterialTest, EveryFieldReachesTheMaterial) {
    // Besides the fields, the text tries a comment, a CRLF ending, spaces around a line and an
    // empty line.
    Outcome r = Matc("# a full material\r\n"
                     "ambient 255 0 51\n"
                     "  diffuse 0 255 0  \n"
                     "\n"
                     "specular 0 0 255\n"
                     "values 1.5 -2 0.25\n"
                     "texture t1.tga\n"
                     "texture2 t2.tga\n"
                     "texture3 t3.tga\n"
                     "reflection env.tga\n"
                     "transparent yes\n"
                     "twosided yes\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const int32_t slot = g_MaterialHost.LoadMaterial("mat\\out.MAT");
    ASSERT_GT(slot, 0);
    const CWMaterial& m = *g_MaterialHost.GetMaterial(slot);
    EXPECT_EQ(m.m_strName, "out");
    EXPECT_FLOAT_EQ(m.m_fAmbient[0], 1.0f);
    // Colours are written as 0 to 255 and stored as fractions: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(m.m_fAmbient[2], 0.2f);
    EXPECT_FLOAT_EQ(m.m_fDiffuse[1], 1.0f);
    EXPECT_FLOAT_EQ(m.m_fSpecular[2], 1.0f);
    EXPECT_FLOAT_EQ(m.m_fValues[0], 1.5f);
    EXPECT_FLOAT_EQ(m.m_fValues[1], -2.0f);
    EXPECT_FLOAT_EQ(m.m_fValues[2], 0.25f);
    EXPECT_EQ(m.m_bTransparent, 1);
    EXPECT_EQ(m.m_bTwoSided, 1);
    // Each texture went to its own field, found beside the .MAT.
    const int32_t textures[4] = {m.m_nTexture1, m.m_nTexture2, m.m_nTexture3, m.m_nReflectTexture};
    const char* names[4] = {"t1", "t2", "t3", "env"};
    // All four names differ, so two swapped texture fields would show up here.
    for (int i = 0; i < 4; ++i) {
        ASSERT_GT(textures[i], 0) << names[i];
        EXPECT_EQ(g_TextureHost.GetTexture(textures[i])->m_strName, names[i]);
    }
}

TEST_F(FormatMaterialTest, DefaultsAndVersionOne) {
    // An empty description is valid: every field has a default.
    ASSERT_EQ(Matc("").exitCode, 0);
    const std::string v2 = ReadText(m_dir.Path() / "mat/out.MAT");
    EXPECT_EQ(v2.size(), 34u);
    ASSERT_EQ(Matc("version 1\nreflection env.tga\n", "mat/one.mat").exitCode, 0);
    EXPECT_EQ(ReadText(m_dir.Path() / "mat/one.mat").size(), 32u + 32u);
    const int32_t slot = g_MaterialHost.LoadMaterial("mat\\one.mat");
    ASSERT_GT(slot, 0);
    const CWMaterial& m = *g_MaterialHost.GetMaterial(slot);
    // Version 1 can't carry these flags, as the last bad description below shows, so both must
    // load as 0.
    EXPECT_EQ(m.m_bTransparent, 0);
    EXPECT_EQ(m.m_bTwoSided, 0);
    // The only texture given is the reflection; it must not slide into the first free texture
    // field.
    EXPECT_EQ(m.m_nTexture1, 0);
    EXPECT_GT(m.m_nReflectTexture, 0);
}

TEST_F(FormatMaterialTest, BadDescriptionsFailWithTheLine) {
    struct Case {
        const char* text;
        const char* where; // expected in the message
    } cases[] = {
        {"blend yes\n", "in.txt:1: unknown field"},
        {"texture a.tga\ntexture b.tga\n", "in.txt:2:"},
        {"\nambient 0 0 256\n", "in.txt:2:"},
        {"ambient 0 0\n", "in.txt:1:"},
        {"values 1 2 x\n", "in.txt:1:"},
        {"version 3\n", "in.txt:1:"},
        {"texture a_name_that_is_thirty_two_cx.tga\n", "longer than 31"},
        {"texture two words.tga\n", "in.txt:1:"},
        {"transparent maybe\n", "in.txt:1:"},
        {"twosided yes\nversion 1\n", "in.txt:1: version 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Outcome r = Matc(c.text, "bad.MAT");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.OneLine()) << r.err;
        EXPECT_NE(r.err.find(c.where), std::string::npos) << r.err;
        // The folder is new for this test, so the file can exist only if a failed run wrote it.
        EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "bad.MAT"));
    }
    // The stem has 32 characters, one more than a name may have. The text itself is valid, so only
    // the name can cause the failure.
    Outcome longName = Matc("", "a_material_name_of_thirty_two_ch.MAT");
    EXPECT_EQ(longName.exitCode, 1);
    EXPECT_NE(longName.err.find("at most 31 characters"), std::string::npos) << longName.err;
    Outcome missing = RunTool(MATC_PROGRAM, {"nothing.txt", "x.MAT"}, m_dir.Path());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.OneLine());
}

} // namespace
