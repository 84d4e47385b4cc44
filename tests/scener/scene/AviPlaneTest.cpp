/*
 * Tests an AVI plane at three levels: its play clock with decoding replaced by a recorder, its
 * blue key on single pixels, and whole videos drawn through OpenGL and read back. The drawn tests
 * share one path: Make writes a video into the scratch folder, Plane opens it and attaches it to
 * the owner, Draw renders the owner at a chosen scene time, and PixelRGB samples the picture. The
 * video must exist before the plane is created, because the tests read m_bOpen right afterwards. A
 * plane's first draw sets the zero of its play time, so later times count from there.
 */
#include "AviPlane.h"
#include "GLTestContext.h"
#include "GameObject.h"
#include "InterfaceSpace.h"
#include "LogCapture.h"
#include "MatrixStack.h"
#include "MessageBox.h"
#include "ObjectFactory.h"
#include "TextureHost.h"
#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A plane on a clock alone: 40 frames of 40 ms, the decodes recorded.
class ClockedPlane : public CWAviPlane {
  public:
    // Fills in by hand what opening a file would set, so no video is needed. One play lasts 40 x
    // 40 = 1600 ms.
    explicit ClockedPlane(bool* pDeleted) : m_pDeleted(pDeleted) {
        m_nFrames = 40;
        m_nFrameTime = 40;
        m_bOpen = true;
    }
    // A plane can delete itself inside Render, so the end is reported through a flag of the
    // caller, which must outlive the plane.
    ~ClockedPlane() override { *m_pDeleted = true; }
    void DecodeFrame(int32_t n) override { decoded.push_back(n); }
    std::vector<int32_t> decoded;

  private:
    bool* m_pDeleted;
};

// The video maker's colour of solid frame i: bit 0 red, bit 1 green, bit 2 blue.
uint32_t Solid(int i) {
    // Example: 5 is binary 101, so red and blue give 0xFF00FF. The colours repeat after eight
    // frames, and 8 is black again.
    return (i % 8 & 1 ? 0xFF0000u : 0) | (i % 8 & 2 ? 0x00FF00u : 0) | (i % 8 & 4 ? 0x0000FFu : 0);
}

::testing::AssertionResult RGBNear(uint32_t actual, uint32_t expected, int tolerance) {
    // Each channel is compared on its own, so the tolerance holds per channel: 0x7F7F7F is within
    // 1 of 0x808080, although the whole numbers are far apart.
    for (int shift : {16, 8, 0})
        if (std::abs(int(actual >> shift & 255) - int(expected >> shift & 255)) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "got " << actual << ", expected " << expected;
    return ::testing::AssertionSuccess();
}

// Rewrites the frame rate (scale and rate) of the first stream header of an AVI file.
void SetStreamRate(const std::filesystem::path& path, uint32_t scale, uint32_t rate) {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // Only the first 4096 bytes are searched, so the stream header has to lie within them.
    std::vector<char> bytes(4096);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    // Built from a range, not from a C string, because the header holds zero bytes that would end
    // the text early.
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("strh");
    ASSERT_NE(at, std::string::npos);
    // After the tag and size: type, handler, flags, priority and language, initial frames.
    std::fseek(f, long(at + 8 + 20), SEEK_SET);
    // Scale and rate are neighbours in the header, so one write covers both; the rate in frames a
    // second is rate / scale. The seek before it is also what C requires between reading and
    // writing on an update stream.
    const uint32_t values[2] = {scale, rate};
    std::fwrite(values, 4, 2, f);
    std::fclose(f);
}

} // namespace

// The frame is the time since the first draw divided by 40 ms: 5040 - 5000 gives frame 1. At 1600
// ms the quotient reaches m_nFrames, which ends a play, and the next one starts again at frame 0.
TEST(AviPlaneClockTest, PlaysByTheSceneClockAndDeletesItselfAfterTheLastPlay) {
    struct Case {
        const char* name;
        int32_t repeat;
        std::vector<int32_t> times; // scene times of the draws
        int32_t frame;              // m_nFrame after the last draw
        bool deleted;
    } const cases[] = {
        {"first draw", 2, {5000}, 0, false},
        {"one frame on", 2, {5000, 5040}, 1, false},
        {"the clock stands still at game speed 0", 2, {5000, 5040, 5040, 5040}, 1, false},
        {"first play ends and the second begins", 2, {0, 1600}, 0, false},
        {"second play ends at 3200 ms", 2, {0, 1600, 3200}, 0, true},
        {"repeat 1 is one play", 1, {0, 1600}, 0, true},
        {"repeat 0 is one play too", 0, {0, 1600}, 0, true},
        {"repeat -1 plays on", -1, {0, 1600, 3200, 4800, 6400, 6440}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the owner, so it is still alive if the plane is destroyed along with the
        // owner.
        bool deleted = false;
        auto owner = std::make_unique<GAME_OBJECT>();
        owner->SetBoneCount(1);
        auto* plane = new ClockedPlane(&deleted);
        plane->repeat = c.repeat;
        owner->Attach(plane);
        for (int32_t t : c.times)
            owner->Render(t);
        EXPECT_EQ(deleted, c.deleted);
        // From here the plane pointer may dangle, so a deleted plane is checked only through the
        // flag and the owner's emptied link.
        if (deleted) {
            EXPECT_EQ(owner->lptr, nullptr);
            continue;
        }
        EXPECT_EQ(plane->m_nFrame, c.frame);
        EXPECT_EQ(owner->lptr, plane);
    }

    // A changed frame is decoded once; frames in between are skipped.
    bool deleted = false;
    auto owner = std::make_unique<GAME_OBJECT>();
    owner->SetBoneCount(1);
    auto* plane = new ClockedPlane(&deleted);
    // Counted from 100, the draws fall on frames 0, 0, 0, 1, 2, 2 and 7 (300 / 40 rounded down).
    // Frame 0 is not passed to DecodeFrame here, and the repeated 2 is decoded once.
    owner->Attach(plane);
    for (int32_t t : {100, 120, 139, 140, 180, 180, 400})
        owner->Render(t);
    EXPECT_EQ(plane->decoded, (std::vector<int32_t>{1, 2, 7}));
}

// Where blue is at least red + green, blue is cleared and alpha becomes 255 - blue; elsewhere the
// colour stays and alpha is 255. The sum must not wrap at 8 bits: 200 + 100 would become 44, and a
// bright pixel would be keyed out.
TEST(AviPlaneKeyTest, BlueBecomesTransparent) {
    struct Case {
        const char* name;
        // Bytes in the order red, green, blue, alpha. The incoming alpha of 9 must not affect the
        // result.
        uint8_t in[4], out[4];
    } const cases[] = {
        {"pure blue", {0, 0, 255, 9}, {0, 0, 0, 0}},
        {"dark blue", {0, 0, 100, 9}, {0, 0, 0, 155}},
        {"blue equal to red + green", {30, 20, 50, 9}, {30, 20, 0, 205}},
        {"grey", {100, 100, 100, 9}, {100, 100, 100, 255}},
        {"red + green over 255", {200, 100, 255, 9}, {200, 100, 255, 255}},
        {"black", {0, 0, 0, 9}, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t px[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        CWAviPlane::ApplyKey(px, 1);
        EXPECT_EQ(std::vector<uint8_t>(px, px + 4), std::vector<uint8_t>(c.out, c.out + 4));
    }
}

// Videos in the "video" folder of a scratch working folder, drawn in the interface pass's space
// (1024 x 768 units, y down) on a 128 x 96 picture.
class AviPlaneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl.Ok());
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/wl-avi-XXXXXX";
        dir = mkdtemp(pattern);
        std::filesystem::create_directories(dir / "video");
        // Saved before the change of folder, so that TearDown can step out of the scratch folder
        // before removing it.
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        SetHeadlessMode(true);
        EnterInterfaceSpace();
        owner = std::make_unique<GAME_OBJECT>();
        owner->SetBoneCount(1);
        owner->Update(0);
    }
    void TearDown() override {
        // The planes go first, while the texture host still holds their textures and the GL
        // context, a member, still exists.
        owner.reset();
        g_TextureHost.Clear();
        LeaveInterfaceSpace();
        SetHeadlessMode(false);
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(dir);
    }
    void Make(const std::string& name, const std::string& options) {
        const std::string command =
            std::string(VIDEOMAKER_PROGRAM) + " " + options + " '" + (dir / "video" / name).string() + "'";
        // A failed assertion returns from Make only, so the calling test runs on and then fails at
        // its own check of m_bOpen.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // A plane over the whole screen showing the frame upright.
    CWAviPlane* Plane(const char* name, bool keying) {
        // The v coordinate starts at 1 and runs down by 1. Opening a video then narrows this
        // rectangle to the part of the texture that the frame fills.
        auto* p = static_cast<CWAviPlane*>(CreateAVIPlane(vec3_t(0, 0, 0), vec3_t(1024, 768, 0),
                                                          vec3_t(0, 1, 0), vec3_t(1, -1, 0), keying, name));
        owner->Attach(p);
        return p;
    }
    void Draw(int32_t time) {
        // Mid grey reads back as 0x808080, a colour that none of the test frames has, so it shows
        // where nothing was drawn or the key let the background through.
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        owner->Render(time);
    }

    GLTestContext gl{128, 96};
    std::filesystem::path dir, previous;
    std::unique_ptr<GAME_OBJECT> owner;
};

TEST_F(AviPlaneTest, AnUncompressedVideoOfOddWidthIsShownFrameByFrame) {
    // An odd width tests the row stride: uncompressed rows are padded to four bytes, so at 24 bits
    // a pixel 333 pixels take 999 bytes plus one. At 25 frames a second a frame lasts 40 ms.
    Make("odd.avi", "--size 333x241 --frames 6 --fps 25 --pattern halves");
    CWAviPlane* plane = Plane("odd.avi", false);
    ASSERT_TRUE(plane->m_bOpen);
    EXPECT_EQ(plane->m_nWidth, 333);
    EXPECT_EQ(plane->m_nHeight, 241);
    EXPECT_EQ(plane->m_nFrames, 6u);
    EXPECT_EQ(plane->m_nFrameTime, 40);
    // The texture rectangle fitted to the frame, upright, less the margin (about 10 rows at the
    // top and 10 columns at the right stay hidden).
    EXPECT_FLOAT_EQ(plane->uvsize.x, 333 / 1024.0f - 0.01f);
    EXPECT_FLOAT_EQ(plane->uvsize.y, -(241 / 1024.0f - 0.01f));
    // This equals -uvsize.y, about 0.225, so v runs from there down to exactly 0 at the bottom of
    // the screen.
    EXPECT_FLOAT_EQ(plane->uvposition.y, 1 - (plane->uvsize.y + 1));
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        Draw(1000 + 40 * n);
        EXPECT_EQ(plane->m_nFrame, n);
        // Picture rows count from the bottom, so row 80 is in the top half. An upside-down frame
        // would swap the two colours, such as red over green in frame 1.
        EXPECT_EQ(gl.PixelRGB(64, 80), Solid(n)) << "top half";
        EXPECT_EQ(gl.PixelRGB(64, 12), Solid(n + 1)) << "bottom half";
        EXPECT_EQ(gl.PixelRGB(3, 60), Solid(n)) << "left edge";
    }
}

TEST_F(AviPlaneTest, AVideo1VideoIsDecodedForwardAndKeyedOnBlue) {
    Make("sweep.avi", "--codec msvideo1 --size 256x192 --frames 16 --fps 10 --keyint 8 --pattern sweep");
    CWAviPlane* plane = Plane("sweep.avi", false);
    ASSERT_TRUE(plane->m_bOpen);
    // Screen pixels per video column: the visible columns span the picture's 128 pixels.
    const float scale = 128 / (plane->uvsize.x * 1024);
    // The draws skip frames, and with a key frame every 8 the frames between have to be decoded on
    // the way: frame 3 builds on frames 0 to 2.
    for (int n : {0, 3, 9, 15}) {
        SCOPED_TRACE(n);
        Draw(2000 + 100 * n);
        ASSERT_EQ(plane->m_nFrame, n);
        const int bar = n * (256 - 32) / 15; // 32 columns wide
        // Picks a column well clear of the bar: a bar starting before 112 ends before 144, far
        // from 200, and one starting at 112 or later is far from 40. The wide tolerance below
        // allows for the lossy codec.
        const int away = bar < 112 ? 200 : 40;
        EXPECT_TRUE(RGBNear(gl.PixelRGB(int((bar + 16) * scale), 48), 0xFFFFFF, 40));
        EXPECT_TRUE(RGBNear(gl.PixelRGB(int(away * scale), 48), 0x0000FF, 40));
    }

    // Keyed: the blue background shows what lies behind, the white bar stays.
    Make("solid.avi", "--size 16x16 --frames 8 --fps 10");
    // Removes the first plane so that only the keyed one draws; the pointer to the first is not
    // used after this.
    owner->lptr->Delete();
    CWAviPlane* keyed = Plane("solid.avi", true);
    ASSERT_TRUE(keyed->m_bOpen);
    Draw(100);
    EXPECT_TRUE(RGBNear(gl.PixelRGB(64, 48), Solid(0), 1)); // black, opaque
    // Without blending the alpha from the key has no effect, and a keyed pixel would show as
    // black.
    glEnable(GL_BLEND);
    Draw(500); // frame 4: pure blue
    EXPECT_EQ(keyed->m_nFrame, 4);
    EXPECT_TRUE(RGBNear(gl.PixelRGB(64, 48), 0x808080, 1));
    Draw(600); // frame 5: magenta, blue as strong as red + green
    EXPECT_TRUE(RGBNear(gl.PixelRGB(64, 48), 0x808080, 1));
    Draw(800); // frame 7: white, red + green overflow
    EXPECT_TRUE(RGBNear(gl.PixelRGB(64, 48), 0xFFFFFF, 1));
}

// Both planes play the same file, yet a shared texture would let one plane's frame overwrite the
// other's. The texture is 1024 wide even for an 8 pixel video, which is why texture coordinates
// are fractions of 1024.
TEST_F(AviPlaneTest, EachPlaneHasATextureOfItsOwn) {
    Make("a.avi", "--size 8x8 --frames 2");
    CWAviPlane* first = Plane("a.avi", false);
    CWAviPlane* second = Plane("a.avi", false);
    ASSERT_TRUE(first->m_bOpen && second->m_bOpen);
    EXPECT_GT(first->m_nTexture, 0);
    EXPECT_NE(first->m_nTexture, second->m_nTexture);
    EXPECT_EQ(g_TextureHost.GetTexture(first->m_nTexture)->m_nWidth, 1024);
}

TEST_F(AviPlaneTest, VideosThatCannotPlayLeaveThePlaneClosed) {
    Make("wide.avi", "--size 1032x8 --frames 2");
    // The writer keeps to 600 frames a second; 5000 a second is 0.2 ms a frame.
    Make("fast.avi", "--size 8x8 --frames 1 --fps 600");
    SetStreamRate(dir / "video" / "fast.avi", 1, 5000);
    Make("ok.avi", "--size 8x8 --frames 2");
    std::filesystem::create_directories(dir / "video" / "sub");
    std::filesystem::copy_file(dir / "video" / "ok.avi", dir / "video" / "sub" / "Deep.AVI");
    // A playable video outside the video folder, so the case with \"..\\\\\" fails because of its
    // place and not its content.
    std::filesystem::copy_file(dir / "video" / "ok.avi", dir / "x.avi");
    struct Case {
        const char* name;
        const char* aviname;
        bool open;
        const char* log;
    } const cases[] = {
        {"missing file", "none.avi", false,
         "Error: Failed To Open The AVI Stream \n No AVI file or codec not installed"},
        {"outside the video folder", "..\\x.avi", false, "Error: Failed To Open The AVI Stream"},
        {"absolute", "/tmp/x.avi", false, "Error: Failed To Open The AVI Stream"},
        {"not a video", "", false, "Error: Failed To Open The AVI Stream"},
        {"frames over 1024 pixels", "wide.avi", false, "refused"},
        {"a frame time of 0 ms", "fast.avi", false, "refused"},
        {"a sub-folder, any letter case", "SUB\\deep.avi", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must exist before the plane, since the messages are logged while the video is being
        // opened.
        LogCapture log;
        CWAviPlane* plane = Plane(c.aviname, false);
        EXPECT_EQ(plane->m_bOpen, c.open);
        if (*c.log) {
            EXPECT_TRUE(log.HasSubstring(c.log));
        }
        if (!plane->m_bOpen) {
            // A closed plane draws nothing and stays.
            Draw(100);
            // Far beyond the length of these videos: an open plane with a finite repeat would have
            // deleted itself by now.
            Draw(100000);
            EXPECT_EQ(gl.PixelRGB(64, 48), 0x808080u);
            EXPECT_EQ(owner->lptr, plane);
        }
        // Clears the owner, so that the next case finds its own plane as the first link.
        plane->Delete();
    }
}

TEST_F(AviPlaneTest, TheSceneElementAndTheNameCut) {
    Make("ok.avi", "--size 8x8 --frames 2");
    const std::string longName(70, 'v');
    CWXmlDocument doc;
    ASSERT_TRUE(doc.Parse(("<object name=\"o\"><position owner_bone_id=\"0\" bonecount=\"1\"/>"
                           "<avi_plane aviname=\"ok.avi\" keying=\"0\" repeat=\"3\">"
                           "<position x=\"1\" y=\"2\" z=\"3\"/><size x=\"100\" y=\"50\"/>"
                           "<uvposition x=\"0\" y=\"1\"/><uvsize x=\"1\" y=\"-1\"/><other/></avi_plane>"
                           "<avi_plane aviname=\"" +
                           longName + "\" keying=\"7\"/></object>")
                              .c_str()));
    std::unique_ptr<GAME_OBJECT> obj(BuildObjectFromXML(doc.GetDocumentElement(), nullptr));
    ASSERT_NE(obj, nullptr);
    auto* plane = static_cast<CWAviPlane*>(obj->lptr);
    ASSERT_NE(plane, nullptr);
    ASSERT_EQ(plane->GetObjectClass(), OBJCLASS_AVI_PLANE);
    EXPECT_TRUE(plane->m_bOpen);
    EXPECT_EQ(plane->keying, 0);
    EXPECT_EQ(plane->repeat, 3);
    EXPECT_FLOAT_EQ(plane->position.z, 3);
    EXPECT_FLOAT_EQ(plane->size.x, 100);
    // The uvsize of 1 from the element does not survive opening: it is replaced by the frame's
    // share of the texture less the margin.
    EXPECT_FLOAT_EQ(plane->uvsize.x, 8 / 1024.0f - 0.01f);
    EXPECT_EQ(std::string(plane->GetXML().c_str()), "");

    // The planes are chained in document order. The second leaves out repeat, which then reads 1,
    // and its keying of 7 is stored as 1.
    auto* other = static_cast<CWAviPlane*>(plane->lptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(std::string(other->GetName()), longName.substr(0, 63));
    EXPECT_EQ(other->keying, 1);
    EXPECT_EQ(other->repeat, 1);
    EXPECT_FALSE(other->m_bOpen);

    // A plane made directly by the factory has no parent yet, so the test owns it and has to free
    // it.
    std::unique_ptr<LINK> script(
        CreateAVIPlane(vec3_t(), vec3_t(), vec3_t(), vec3_t(), true, longName.c_str(), 4));
    EXPECT_EQ(std::string(static_cast<CWAviPlane*>(script.get())->GetName()), longName.substr(0, 63));
    EXPECT_EQ(static_cast<CWAviPlane*>(script.get())->repeat, 4);
    EXPECT_EQ(script->uptr, nullptr);
}
