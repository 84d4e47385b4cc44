/*
 * Tests interface planes the way a script and the renderer meet them: values are stored at byte
 * offsets of a plane's proxy, a frame is drawn, and pixels are read back. The fixture supplies a
 * GL context, the interface space and an owner with two bones for planes to hang on. A plane draws
 * through its owner, so most tests attach it and then call Draw. Textures live in the global
 * g_TextureHost, whose reference counts several tests follow, and TearDown empties it once the
 * owner is gone.
 */
#include "Camera.h"
#include "AniLink.h"
#include "GLTestContext.h"
#include "GameObject.h"
#include "InterfacePlane.h"
#include "InterfaceSpace.h"
#include "MatrixStack.h"
#include "ScriptMemory.h"
#include "TextureHost.h"
#include "XmlDocument.h"

#include "../render/RenderFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// What a script does through an IFPlane pointer: plain stores into the 88-byte view.
template <class T> void ScriptWrite(const LINK* plane, uint32_t offset, T value) {
    // The type of the value decides how many bytes are stored, so callers must pass exactly what
    // the field holds, such as int32_t(1) or 0.2f. A plain 0.2 would be a double and run over into
    // the next four bytes.
    uint8_t* p = scspacePtr(plane->GetProxy() + offset, sizeof value);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, &value, sizeof value);
}
// An address that does not resolve reads as zero without failing the test, so a check against zero
// alone would not notice it.
template <class T> T ScriptRead(const LINK* plane, uint32_t offset) {
    T value{};
    if (const uint8_t* p = scspacePtr(plane->GetProxy() + offset, sizeof value))
        std::memcpy(&value, p, sizeof value);
    return value;
}

::testing::AssertionResult RGBNear(uint32_t actual, int r, int g, int b, int tolerance = 2) {
    // Splits a 0xRRGGBB value into channels. Each one is compared separately, since blending may
    // round any of them by a step; a tolerance of 0 is passed where the background must be
    // untouched.
    const int ar = int(actual >> 16 & 255), ag = int(actual >> 8 & 255), ab = int(actual & 255);
    if (std::abs(ar - r) <= tolerance && std::abs(ag - g) <= tolerance && std::abs(ab - b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << ar << ", " << ag << ", " << ab << "), expected (" << r
                                         << ", " << g << ", " << b << ")";
}

} // namespace

// The interface pass's space on a 128 x 96 picture: 1024 x 768 units, y down, eight units a pixel.
class InterfacePlaneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl.Ok()) << SDL_GetError();
        // Needs the working context asserted above.
        EnterInterfaceSpace();
        // With lighting off, the pixels show texture times colour and the expected values can be
        // worked out by hand.
        glDisable(GL_LIGHTING);
        owner = new GAME_OBJECT;
        owner->SetBoneCount(2);
        // 512 units are 64 pixels, half the picture, so a plane moved to bone 1 lands clear of
        // where it was on bone 0.
        owner->m_pBones[1].position = vec3_t(512, 0, 0);
        // Computes the bone matrices that rendering starts from; Draw itself does not update.
        owner->Update(0);
    }
    void TearDown() override {
        // The owner goes first, while the texture host still has its entries and the interface
        // space is still in force.
        delete owner;
        g_TextureHost.Clear();
        LeaveInterfaceSpace();
    }

    void Clear() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // An 8 x 8 RGBA texture whose quadrants are q[0] (u < 0.5, v < 0.5), q[1] (u >= 0.5, v < 0.5),
    // q[2] (u < 0.5, v >= 0.5) and q[3]; rows go up in v.
    int QuadrantTexture(const char* name, const uint32_t q[4]) {
        std::vector<uint8_t> px;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // The row half adds 2 and the column half adds 1: texel x=5, y=2 takes q[1], and
                // x=5, y=6 takes q[3].
                const uint32_t c = q[(y >= 4 ? 2 : 0) + (x >= 4 ? 1 : 0)];
                // Bytes go in as red, green, blue and a full alpha, so any transparency in the
                // picture comes from the plane and not from the texture.
                px.insert(px.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255});
            }
        return g_TextureHost.CreateTextureFromPixels(name, 0, 8, 8, 32, px.data());
    }
    int SolidTexture(const char* name, uint32_t rgb) {
        const uint32_t q[4] = {rgb, rgb, rgb, rgb};
        return QuadrantTexture(name, q);
    }
    // The pixel at interface point (x, y).
    uint32_t At(float x, float y) const { return gl.PixelRGB(int(x / 8), 95 - int(y / 8)); }
    // Renders without an Update in between, so whatever a script has written into the view must be
    // picked up by Render itself.
    void Draw() {
        Clear();
        owner->Render(0);
    }

    // Declared first, so the context is created before the other members and destroyed after them.
    GLTestContext gl{128, 96};
    CAMERA renderer; // the planes draw through it
    GAME_OBJECT* owner = nullptr;
};

TEST_F(InterfacePlaneTest, TheScriptViewIsTheProxy) {
    const int red = SolidTexture("red.tga", 0xFF0000);
    LINK* link = CreateIFPlane(vec3_t(10, 20, 30), vec3_t(100, 50, 0), vec3_t(0.25f, 0.5f, 0),
                               vec3_t(0.5f, 0.25f, 0), "red.tga", 0.5f);
    auto* plane = static_cast<IFPlane*>(link);
    ASSERT_EQ(link->GetObjectClass(), OBJCLASS_INTERFACE_PLANE);
    ASSERT_NE(link->GetProxy(), 0u);
    // The proxy address resolves to the view inside the plane, not to a copy, which is why a plain
    // store is enough to change the plane.
    EXPECT_EQ(scspacePtr(link->GetProxy(), 88), reinterpret_cast<uint8_t*>(&plane->View()));
    EXPECT_NE(ScriptRead<uint32_t>(link, 0), 0u);
    EXPECT_EQ(ScriptRead<int32_t>(link, 20), red);
    // Vectors take 12 bytes: size is at 24, position at 36, texture origin at 48, texture size at
    // 60 and colour at 72. Offset 64 is therefore the y of the texture size and 80 the z of the
    // colour. Transparency at 84 fills the last four of the 88 bytes.
    EXPECT_EQ(ScriptRead<float>(link, 24), 100);
    EXPECT_EQ(ScriptRead<float>(link, 28), 50);
    EXPECT_EQ(ScriptRead<float>(link, 36), 10);
    EXPECT_EQ(ScriptRead<float>(link, 44), 30);
    EXPECT_EQ(ScriptRead<float>(link, 48), 0.25f);
    EXPECT_EQ(ScriptRead<float>(link, 64), 0.25f);
    EXPECT_EQ(ScriptRead<float>(link, 72), 1);
    EXPECT_EQ(ScriptRead<float>(link, 80), 1);
    EXPECT_EQ(ScriptRead<float>(link, 84), 0.5f);
    EXPECT_EQ(link->uptr, nullptr);
    EXPECT_EQ(link->nptr, 0);
    // One reference from creating the texture and one taken by the plane.
    EXPECT_EQ(g_TextureHost.GetTexture(red)->m_nRefCount, 2);

    // The link words show the proxies of owner, next link and first controller once the plane has
    // been through a frame; what a script writes there is ignored.
    owner->Attach(link);
    // Attached after the plane so that the plane has a next link whose proxy can be shown.
    auto* next = new LINK;
    owner->Attach(next);
    auto* controller = new ANILINK(owner);
    link->AddController(controller);
    // Nonsense goes into the owner word and zero into the tag, so the values found below must have
    // been rewritten by the update.
    ScriptWrite<uint32_t>(link, 4, 0x12345678);
    ScriptWrite<uint32_t>(link, 0, 0);
    owner->Update(0);
    EXPECT_EQ(ScriptRead<uint32_t>(link, 4), owner->GetProxy());
    EXPECT_EQ(ScriptRead<uint32_t>(link, 12), next->GetProxy());
    EXPECT_EQ(ScriptRead<uint32_t>(link, 16), controller->GetProxy());
    EXPECT_EQ(ScriptRead<uint32_t>(link, 0), IFPlane::kViewTag);
    // The real pointer is kept apart from the word in the view, so the script's store did not
    // reach it.
    EXPECT_EQ(link->uptr, owner);

    // A plane made without arguments is opaque, but it has no texture and no size.
    IFPlane plain;
    EXPECT_EQ(plain.View().transparency, 1);
    EXPECT_EQ(plain.View().texture_id, 0);
    EXPECT_EQ(plain.View().size.x, 0);
}

TEST_F(InterfacePlaneTest, ScriptWritesShowAtTheNextFrame) {
    SolidTexture("tan.tga", 0xC8A050);
    const int green = SolidTexture("green.tga", 0x00FF00);
    LINK* plane = CreateIFPlane(vec3_t(64, 64, 0), vec3_t(256, 256, 0), vec3_t(0, 0, 0), vec3_t(1, 1, 0),
                                "tan.tga", 0.5f);
    owner->Attach(plane);
    Draw();
    // The plane covers 64 to 320 in both directions, so (192, 192) is its middle. At half strength
    // over black, (200, 160, 80) gives (100, 80, 40).
    EXPECT_TRUE(RGBNear(At(192, 192), 100, 80, 40));
    // 400 lies to the right of the plane's edge at 320, so the background must be exactly black.
    EXPECT_TRUE(RGBNear(At(400, 192), 0, 0, 0, 0));

    ScriptWrite(plane, 84, 0.2f);
    Draw();
    EXPECT_TRUE(RGBNear(At(192, 192), 40, 32, 16));

    // Writes all three colour components in one 12-byte store. Colour multiplies the texture
    // before blending: (200·0, 160·1, 80·0.5) at 0.2 gives (0, 32, 8).
    ScriptWrite(plane, 72, vec3_t(0, 1, 0.5f));
    Draw();
    EXPECT_TRUE(RGBNear(At(192, 192), 0, 32, 8));

    // Bone 1 sits 512 units to the right.
    ScriptWrite(plane, 8, int32_t(1));
    Draw();
    EXPECT_TRUE(RGBNear(At(192, 192), 0, 0, 0, 0));
    EXPECT_TRUE(RGBNear(At(704, 192), 0, 32, 8));
    // The bone index written into the view has also reached the link's own field.
    EXPECT_EQ(plane->nptr, 1);

    // Stores a bare id, as a script would; no reference is taken along with it.
    ScriptWrite(plane, 20, int32_t(green));
    ScriptWrite(plane, 72, vec3_t(1, 1, 1));
    ScriptWrite(plane, 84, 1.0f);
    Draw();
    EXPECT_TRUE(RGBNear(At(704, 192), 0, 255, 0));

    // A bone index that names no bone draws nothing; one that names none of the texture slots
    // draws untextured in the colour.
    ScriptWrite(plane, 8, int32_t(7));
    Draw();
    EXPECT_TRUE(RGBNear(At(704, 192), 0, 0, 0, 0));
    ScriptWrite(plane, 8, int32_t(0));
    ScriptWrite(plane, 20, int32_t(100000));
    Draw();
    // Colour and transparency were set to 1 above, so an untextured plane comes out plain white.
    EXPECT_TRUE(RGBNear(At(192, 192), 255, 255, 255));
}

TEST_F(InterfacePlaneTest, TextureRectangles) {
    const uint32_t q[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    QuadrantTexture("quads.tga", q);
    struct Case {
        const char* name;
        vec3_t uvorigin, uvsize;
        uint32_t topLeft, topRight, bottomLeft, bottomRight; // on screen, y down
    };
    // Texture coordinates run from the origin to origin plus size, starting at the top left of the
    // screen. With origin v=1 and size -1, v is 1 at the top and 0 at the bottom, so the top row
    // shows q[2] and q[3]. Starting from (0.5, 0.5) with half the size stays inside q[3].
    const Case cases[] = {
        {"whole texture", {0, 0, 0}, {1, 1, 0}, q[0], q[1], q[2], q[3]},
        {"the quarter from (0.5, 0.5)", {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, q[3], q[3], q[3], q[3]},
        {"mirrored in v", {0, 1, 0}, {1, -1, 0}, q[2], q[3], q[0], q[1]},
        {"mirrored in u", {1, 0, 0}, {-1, 1, 0}, q[1], q[0], q[3], q[2]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LINK* plane =
            CreateIFPlane(vec3_t(256, 128, 0), vec3_t(512, 512, 0), c.uvorigin, c.uvsize, "quads.tga");
        owner->Attach(plane);
        Draw();
        const uint32_t expected[4] = {c.topLeft, c.topRight, c.bottomLeft, c.bottomRight};
        // The plane spans 256 to 768 across and 128 to 640 down. The points are the centres of its
        // four quarters, well away from the seams where filtering could mix colours.
        const float points[4][2] = {{384, 256}, {640, 256}, {384, 512}, {640, 512}};
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(RGBNear(At(points[i][0], points[i][1]), int(expected[i] >> 16),
                                int(expected[i] >> 8 & 255), int(expected[i] & 255)))
                << "corner " << i;
        // Removes the plane so that the next case is not drawn together with this one.
        plane->Delete();
    }
}

TEST_F(InterfacePlaneTest, LeavesOpaqueWhiteAndBlendingOn) {
    SolidTexture("white.tga", 0xFFFFFF);
    LINK* plane = CreateIFPlane(vec3_t(0, 0, 0), vec3_t(512, 384, 0), vec3_t(0, 0, 0), vec3_t(1, 1, 0),
                                "white.tga", 0.25f);
    static_cast<IFPlane*>(plane)->View().color = vec3_t(0, 1, 0);
    owner->Attach(plane);
    // Counts its calls to show that rendering goes on to the next link in the chain after the
    // plane.
    struct Recorder : LINK {
        int renders = 0;
        void Render(int32_t) override { ++renders; }
    };
    auto* after = new Recorder;
    owner->Attach(after);
    // Switched off beforehand so that finding it enabled afterwards is the plane's doing.
    glDisable(GL_BLEND);
    const int depth = MatrixStack().Depth();
    Draw();
    // White times green at 0.25 over black: 255·0.25 is 63.75, about 64.
    EXPECT_TRUE(RGBNear(At(100, 100), 0, 64, 0));
    EXPECT_EQ(after->renders, 1);
    EXPECT_EQ(MatrixStack().Depth(), depth);
    // The plane drew in green at a quarter strength; whatever is drawn next must find opaque white
    // instead of inheriting that.
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0], 1);
    EXPECT_EQ(colour[1], 1);
    EXPECT_EQ(colour[2], 1);
    EXPECT_EQ(colour[3], 1);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(InterfacePlaneTest, NothingDrawnWithoutOwnerOrSize) {
    SolidTexture("white.tga", 0xFFFFFF);
    // Not attached to anything, so the test has to delete it itself.
    std::unique_ptr<LINK> loose(
        CreateIFPlane(vec3_t(0, 0, 0), vec3_t(512, 384, 0), vec3_t(0, 0, 0), vec3_t(1, 1, 0), "white.tga"));
    Clear();
    // Called directly, because Draw goes through the owner and would never reach this plane.
    loose->Render(0);
    EXPECT_TRUE(RGBNear(At(100, 100), 0, 0, 0, 0));

    CWXmlDocument doc;
    // Gives a texture but no size element, so the size stays zero and there is no area to fill.
    ASSERT_TRUE(doc.Parse("<interface_plane texturename=\"white.tga\"/>"));
    auto* plane = new IFPlane;
    plane->ReadXML(doc.GetDocumentElement());
    owner->Attach(plane);
    Draw();
    const std::vector<uint8_t> rgb = gl.ReadRGB();
    // Counts zero bytes over the whole picture, so a stray pixel anywhere would fail the test and
    // not just one at a sampled point.
    EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 0), std::ptrdiff_t(rgb.size()));
}

TEST_F(InterfacePlaneTest, ReaderAndWriter) {
    fixtures::TempDir dir;
    dir.Write("menu.tga", fixtures::MakeSolidTga(4, 4, 10, 20, 30));
    dir.Write("other.tga", fixtures::MakeSolidTga(4, 4, 1, 2, 3));
    CWXmlDocument doc;
    // The markup is irregular on purpose: the bone id has a leading blank and a trailing letter
    // but still reads as 2, the capitalised Size is not taken for size, the second size replaces
    // the first, and the colour is ignored.
    ASSERT_TRUE(doc.Parse("<interface_plane parent_bone_id=\" 2x\" texturename=\"Menu.TGA\">"
                          "<position x=\"1\" y=\"2\" z=\"3\"/><size x=\"100\" y=\"50\"/><Size x=\"9\"/>"
                          "<uvposition x=\"0.25\" y=\"0.5\"/><uvsize x=\"0.5\" y=\"-0.25\" z=\"9\"/>"
                          "<size x=\"300\" y=\"200\"/><color x=\"0\"/></interface_plane>"));
    auto* plane = new IFPlane;
    plane->ReadXML(doc.GetDocumentElement());
    const IFPlaneView& v = plane->View();
    EXPECT_EQ(plane->nptr, 2);
    // The number is held in the link and in the view, and reading has to set both.
    EXPECT_EQ(v.nptr, 2);
    EXPECT_EQ(v.size.x, 300);
    EXPECT_EQ(v.color.x, 1);
    EXPECT_EQ(v.transparency, 1);
    // The texture name is written in lower case whatever the input had. Components that were not
    // given appear as 0.0000, while the 9 in uvsize is kept. The bare line end before the closing
    // tag belongs to the format.
    const std::string expected = "<interface_plane parent_bone_id=\"2\" texturename=\"menu.tga\" >\n\r"
                                 "<position x=\"1.0000\" y=\"2.0000\" z=\"3.0000\" />\n\r"
                                 "<size x=\"300.0000\" y=\"200.0000\" z=\"0.0000\" />\n\r"
                                 "<uvposition x=\"0.2500\" y=\"0.5000\" z=\"0.0000\" />\n\r"
                                 "<uvsize x=\"0.5000\" y=\"-0.2500\" z=\"9.0000\" />\n\r"
                                 "\n\r"
                                 "</interface_plane>\n\r";
    EXPECT_EQ(std::string(plane->GetXML().c_str()), expected);

    // The written text reads back to the same text.
    CWXmlDocument again;
    ASSERT_TRUE(again.Parse(expected.c_str())) << again.GetErrorMessage();
    IFPlane copy;
    copy.ReadXML(again.GetDocumentElement());
    EXPECT_EQ(std::string(copy.GetXML().c_str()), expected);

    // The reader loads with flags 0 (clamped), CreateIFPlane with TEXF_REPEAT.
    LINK* made = CreateIFPlane(vec3_t(), vec3_t(), vec3_t(), vec3_t(), "other.tga");
    // The texture ids double as GL texture names, so they can be bound directly to ask for their
    // wrap mode.
    const int menu = v.texture_id;
    const int other = static_cast<IFPlane*>(made)->View().texture_id;
    GLint wrap = 0;
    glBindTexture(GL_TEXTURE_2D, GLuint(menu));
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP);
    glBindTexture(GL_TEXTURE_2D, GLuint(other));
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT);
    // Neither plane was attached to an owner, so both are deleted by hand.
    delete made;
    delete plane;
}

// A plane gives back the texture reference it took, even after a script put another id into the view.
TEST_F(InterfacePlaneTest, GivesBackItsOwnTextureReference) {
    fixtures::TempDir dir;
    dir.Write("a.tga", fixtures::MakeSolidTga(2, 2, 255, 0, 0));
    dir.Write("b.tga", fixtures::MakeSolidTga(2, 2, 0, 255, 0));
    // The test holds this reference itself, so b's count is 1 before the plane takes its own.
    const int b = g_TextureHost.LoadTexture("b.tga", 0);
    CWXmlDocument doc;
    ASSERT_TRUE(
        doc.Parse("<x><interface_plane texturename=\"b.tga\"/><interface_plane texturename=\"a.tga\"/></x>"));
    auto* plane = new IFPlane;
    plane->ReadXML(doc.GetDocumentElement()->GetFirstChild());
    EXPECT_EQ(g_TextureHost.GetTexture(b)->m_nRefCount, 2);
    // Reading another texture gives the first back.
    plane->ReadXML(doc.GetDocumentElement()->GetFirstChild()->GetNextSibling());
    const int a = plane->View().texture_id;
    EXPECT_EQ(g_TextureHost.GetTexture(b)->m_nRefCount, 1);
    EXPECT_EQ(g_TextureHost.GetTexture(a)->m_nRefCount, 1);
    owner->Attach(plane);

    // From here the view names b while the reference the plane holds is on a.
    ScriptWrite(plane, 20, int32_t(b));
    plane->Delete();
    // Going by the id in the view would have left a at 1 and taken b down to 0, robbing the test
    // of its own reference.
    EXPECT_EQ(g_TextureHost.GetTexture(a)->m_nRefCount, 0);
    EXPECT_EQ(g_TextureHost.GetTexture(b)->m_nRefCount, 1);
}
