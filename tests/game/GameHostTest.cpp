/*
 * Exercises the functions that scripts call for the interface and the settings: tooltips, comment
 * and dialog windows, notices to fixed objects, voices, turning and walking a character, and the
 * stored volumes and shadow switch. The first fixture builds a scene over a GL context and a
 * temporary directory of scripts; its tests call a function and then read the scene's lists, the
 * message queue, the captured log and the notes the scripts left. Creation scripts and window
 * deletions take effect at DispatchMessages, so several tests compare the state before and after
 * it. The second fixture points WENDLOCH_SETTINGS at a private file and resets the two shared
 * setting cells around each test.
 */
#include "GameHost.h"

#include "AnimationHost.h"
#include "Camera.h"
#include "ElementFactories.h"
#include "FontCache.h"
#include "GLTestContext.h"
#include "GameObject.h"
#include "HostBinding.h"
#include "InterfacePlane.h"
#include "LogCapture.h"
#include "Message.h"
#include "ObjectScriptHost.h"
#include "Plix.h"
#include "Proxy.h"
#include "ResourceLocation.h"
#include "Scene.h"
#include "ScriptApi.h"
#include "ScriptCache.h"
#include "SettingsFile.h"
#include "SkeletonAutoAnimation.h"
#include "Sound.h"
#include "SoundFixtures.h"
#include "TextWindow.h"
#include "TextureHost.h"
#include "Timer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Global because the scripts reach TestNote as a plain function, with no fixture to pass along.
// SetUp and ClearScene empty it, so a test sees its own notes alone, in the order the handlers
// ran.
std::vector<std::string> g_notes;
void TestNote(int32_t v) {
    g_notes.push_back(std::to_string(v));
}

// close_comment.scv and menu.scv note their creation (1 / 3) and destruction (2 / 4).
const char kCloseComment[] = "import void test_note(int);\n"
                             "void ON_CREATE() { test_note(1); }\nvoid ON_DESTROY() { test_note(2); }\n"
                             "export ON_CREATE; export ON_DESTROY;\n";
const char kMenu[] = "import void test_note(int);\n"
                     "void ON_CREATE() { test_note(3); }\nvoid ON_DESTROY() { test_note(4); }\n"
                     "export ON_CREATE; export ON_DESTROY;\n";

// Goes through the proxy number, so a test can ask about an object that may already be deleted
// without touching a stale pointer. The result is null once the proxy no longer resolves.
GAME_OBJECT* Alive(uint32_t proxy) {
    return static_cast<GAME_OBJECT*>(scproxyGet(proxy, scProxyTraits<GAME_OBJECT>::Class()));
}

// A window's text as laid out (the layout ends it with a blank).
std::string Shown(const CWTextWindow* w) {
    // Works on a copy, so the window keeps its text. The empty check must come before back(),
    // which is undefined on an empty string; one blank at most is taken off.
    std::string text = w->text.c_str();
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// A vector of floats can be compared and printed by gtest directly. The comparison is exact, so
// expected values have to be the same floats, not merely close ones.
std::vector<float> Xyz(const vec3_t& v) {
    return {v.x, v.y, v.z};
}

// Counts rather than looks up, because during a replacement the old and the new window are both
// listed under one name.
int32_t CountNamed(const CWArray<GAME_OBJECT*>& list, const char* name) {
    int32_t n = 0;
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (std::strcmp(list[i]->GetName(), name) == 0) ++n;
    return n;
}

// Holds one scene with the factories and script symbols it needs. SetUp registers the script
// functions and test_note before any script is compiled, and TearDown takes things down from the
// scene outwards.
class GameHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_gl.Ok());
        RegisterScriptApi();
        scAdd_External_Symbol("test_note", &TestNote);
        m_pFactories = std::make_unique<CWElementFactories>();
        InstallObjectScripts(*m_pFactories);
        m_pScene = std::make_unique<SCENE>();
        g_notes.clear();
        // The tests reuse the same script names in different directories, so nothing compiled for
        // an earlier test may stay cached.
        FreeScriptCache();
        // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer; data() on a
        // non-const string gives one.
        std::string pattern = (std::filesystem::temp_directory_path() / "wl-gamehost-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        // Clearing first leaves this test's directory as the one location added, so a script that
        // is not written below, such as absent.scv, is missing.
        ClearResourceLocations();
        AddPathLocation((m_dir.string() + "/").c_str());
        Write("close_comment.scv", kCloseComment);
        Write("menu.scv", kMenu);
        // The parameter list is never closed, so this script exists but cannot compile. That is a
        // different failure from a file that is absent.
        Write("broken.scv", "void ON_CREATE( {\n");
        SCENE& s = *m_pScene;
        // The number passed to ToolTip or Comment picks the key: ToolTip(5) is expected to show
        // "tip_5 text" and Comment(4) "comment_4 text".
        for (const char* key : {"tip_5", "tip_6", "comment_3", "comment_4"})
            s.m_StringTable.Add({CWString(key), CWString((std::string(key) + " text").c_str())});
    }
    // The scene goes first, while the script cache and the factories still exist for its objects.
    // Fonts and textures are released here because m_gl, a member, outlives TearDown and its
    // context is therefore still there.
    void TearDown() override {
        ClearScene();
        m_pScene.reset();
        FreeScriptCache();
        m_pFactories.reset();
        g_FontCache().ReleaseAll();
        g_TextureHost.Clear();
        ClearResourceLocations();
        // With an error code remove_all reports a failure instead of throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    // Empties the scene between table cases and at the end of a test. Messages are dispatched
    // before the lists are emptied, so they are delivered while their targets are still listed.
    // The notes are cleared last, because destroy handlers run along the way may add some.
    void ClearScene() {
        SCENE& s = *m_pScene;
        s.Delete(7);
        s.DispatchMessages();
        // Takes the first entry until none is left instead of counting up, because RemoveObject
        // shortens the list under the loop.
        for (auto* list : {&s.m_StaticObjects, &s.m_DynamicObjects, &s.m_InterfaceObjects})
            while (list->GetCount() > 0)
                s.RemoveObject((*list)[0]);
        g_notes.clear();
    }
    // The stream is a temporary, so the file is flushed and closed when the statement ends and can
    // be read as soon as this returns. Binary mode keeps the bytes as given.
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(m_dir / name, std::ios::binary) << text;
    }
    // Writes by size, not as a C string, so zero bytes inside a recording do not cut the file
    // short.
    void Write(const std::string& name, const ToolBytes& bytes) const {
        std::ofstream(m_dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    SCENE& Scene() { return *m_pScene; }
    // The object gets one bone because the tests set and read m_pBones[0]. List 2 is the interface
    // list, as the tooltip and dialog tests show by counting m_InterfaceObjects; the other objects
    // go to list 1. Once added, an object is taken away through the scene and never deleted by a
    // test.
    GAME_OBJECT* AddObject(const char* name, int32_t list) {
        auto* o = new GAME_OBJECT;
        o->SetName(name);
        o->SetBoneCount(1);
        Scene().Add(o, list);
        return o;
    }
    // The queued messages as "target-name id lparam".
    std::vector<std::string> Queued() {
        std::vector<std::string> out;
        for (int32_t i = 0; i < Scene().GetQueuedCount(); ++i) {
            const message& m = Scene().GetQueued(i).msg;
            // A target that no longer resolves is shown as "?". An object with an empty name
            // instead gives a leading blank, as in " 12 7", so the two cases stay distinct.
            const GAME_OBJECT* t = Alive(m.p_target);
            out.push_back(std::string(t ? t->GetName() : "?") + " " + std::to_string(m.message_id) + " " +
                          std::to_string(m.lparam));
        }
        return out;
    }

    // Declared first and so destroyed last: the camera, factories and scene declared after it all
    // go while the context is still there.
    GLTestContext m_gl{64, 64};
    CAMERA m_Camera;
    std::unique_ptr<CWElementFactories> m_pFactories;
    std::unique_ptr<SCENE> m_pScene;
    std::filesystem::path m_dir;
};

// The tooltip objects hanging on the cursor: owners of text windows along its chain other than the
// cursor itself.
std::vector<GAME_OBJECT*> Tips(GAME_OBJECT* cursor) {
    std::vector<GAME_OBJECT*> tips;
    // The walk follows lptr through the tip into what hangs on it. A tip's text window has the tip
    // as its uptr and is counted, while the cursor's own window has the cursor as its uptr and is
    // passed over.
    for (LINK* l = cursor; l; l = l->lptr)
        if (l->GetObjectClass() == OBJCLASS_TEXT_WINDOW && l->uptr && l->uptr != cursor)
            tips.push_back(static_cast<GAME_OBJECT*>(l->uptr));
    return tips;
}

} // namespace

// A row lists calls made in order on a fresh cursor, and only the final state is checked. For {5,
// 6} the second call has to remove the tip of the first, leaving one tip with "tip_6 text"; for
// {5, 0} none is left.
TEST_F(GameHostTest, ToolTipKeepsOneTipOnTheCursor) {
    struct Case {
        const char* name;
        std::vector<int32_t> calls;
        bool bOwnWindow;   // the cursor carries a text window of its own
        const char* shown; // the tip's text; null: no tip
    } const cases[] = {
        {"a tip", {5}, false, "tip_5 text"},
        {"the same tip twice", {5, 5}, false, "tip_5 text"},
        {"another tip replaces the first", {5, 6}, false, "tip_6 text"},
        {"0 takes the tip away", {5, 0}, false, nullptr},
        {"0 without a tip", {0}, false, nullptr},
        {"a negative number shows none", {5, -3}, false, nullptr},
        {"the cursor's own text window is not a tip", {5, 6}, true, "tip_6 text"},
        {"and is kept by 0", {5, 0}, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GAME_OBJECT* cursor = AddObject("cursor", 2);
        // Kept from before the calls, so the check after them can tell a surviving cursor from a
        // deleted one without reading the object.
        const uint32_t proxy = cursor->GetProxy();
        LINK* own = nullptr;
        if (c.bOwnWindow) {
            own = new CWTextWindow;
            cursor->Attach(own);
        }
        for (int32_t n : c.calls)
            ToolTip(n);
        // The cursor lives on, and so does its own window.
        ASSERT_EQ(Alive(proxy), cursor);
        if (own) {
            EXPECT_EQ(own->uptr, cursor);
        }
        std::vector<GAME_OBJECT*> tips = Tips(cursor);
        if (!c.shown) {
            EXPECT_TRUE(tips.empty());
        } else {
            // Must stop the test on failure, since the next line indexes the vector.
            ASSERT_EQ(tips.size(), 1u);
            GAME_OBJECT* tip = tips[0];
            EXPECT_EQ(tip->uptr, cursor);
            // The tip has a fixed offset. Its bbox of 150 by 20 is half the text window's 300 by
            // 40 checked below, so the two have to change together.
            EXPECT_EQ(Xyz(tip->m_pBones[0].position), Xyz(vec3_t(15, 45, -30)));
            EXPECT_EQ(Xyz(tip->m_pBones[0].bbox), Xyz(vec3_t(150, 20, 0)));
            EXPECT_FALSE(tip->m_bSelectable);
            auto* w = static_cast<CWTextWindow*>(tip->lptr);
            ASSERT_EQ(w->GetObjectClass(), OBJCLASS_TEXT_WINDOW);
            EXPECT_EQ(Shown(w), c.shown);
            EXPECT_EQ(w->length, 300);
            EXPECT_EQ(w->height, 40);
            EXPECT_EQ(w->charsize, 19);
            EXPECT_EQ(w->align, CWTextWindow::LEFT);
            EXPECT_EQ(w->m_nFont, g_FontCache().Find("arialnarrow"));
        }
        // The next row adds another object named "cursor", so this one has to leave the scene
        // first.
        Scene().RemoveObject(cursor);
    }
}

// An interface object under another name must not stand in for the cursor: nothing is attached to
// it, and the list still holds one object.
TEST_F(GameHostTest, ToolTipWithoutACursorDoesNothing) {
    GAME_OBJECT* other = AddObject("pointer", 2);
    ToolTip(5);
    EXPECT_EQ(other->lptr, nullptr);
    EXPECT_EQ(Scene().m_InterfaceObjects.GetCount(), 1);
}

// Follows one comment window through creation, replacement and removal. The notes show when the
// scripts ran: 1 for creation, 2 for destruction.
TEST_F(GameHostTest, CommentReplacesTheOpenWindow) {
    Comment(3);
    ASSERT_EQ(CountNamed(Scene().m_InterfaceObjects, "close_comment"), 1);
    GAME_OBJECT* first = Scene().FindObjectByName("close_comment");
    Scene().DispatchMessages();
    EXPECT_EQ(g_notes, (std::vector<std::string>{"1"}));

    // A second comment: the old window goes at the next delivery, the new one is listed at once.
    Comment(4);
    ASSERT_EQ(CountNamed(Scene().m_InterfaceObjects, "close_comment"), 2);
    GAME_OBJECT* second = nullptr;
    // Both windows carry the same name at this point, so a lookup by name could return either; the
    // new one is found by not being the first.
    for (int32_t i = 0; i < Scene().m_InterfaceObjects.GetCount(); ++i)
        if (Scene().m_InterfaceObjects[i] != first) second = Scene().m_InterfaceObjects[i];
    ASSERT_NE(second, nullptr);
    // Position plus center is (512, 384), the same numbers as the bbox. Taken as half-extents
    // about that point, the box spans 0 to 1024 across and 0 to 768 down.
    const CWBone& b = second->m_pBones[0];
    EXPECT_EQ(Xyz(b.position), Xyz(vec3_t(0, 680, -90)));
    EXPECT_EQ(Xyz(b.center), Xyz(vec3_t(512, -296, 0)));
    EXPECT_EQ(Xyz(b.bbox), Xyz(vec3_t(512, 384, 0)));
    EXPECT_TRUE(second->m_bSelectable);

    // The window is a chain through lptr: object, then plane, then text. The dynamic casts check
    // the kind of each link, and the text's uptr must be the window itself, not the plane it
    // follows.
    auto* plane = dynamic_cast<IFPlane*>(second->lptr);
    ASSERT_NE(plane, nullptr);
    const IFPlaneView& v = plane->View();
    EXPECT_EQ(Xyz(v.origin), Xyz(vec3_t(0, -50, -1)));
    EXPECT_EQ(Xyz(v.size), Xyz(vec3_t(1024, 168, 0)));
    // An exact comparison works here because the two fractions are 257/512 and 223/512, which a
    // float holds without rounding.
    EXPECT_EQ(Xyz(v.uvorigin), Xyz(vec3_t(0.501953125f, 0.435546875f, 0)));
    EXPECT_EQ(Xyz(v.uvsize), Xyz(vec3_t(0.497f, -0.16f, 0)));
    EXPECT_FLOAT_EQ(v.transparency, 1.0f);
    auto* text = dynamic_cast<CWTextWindow*>(plane->lptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->uptr, second);
    EXPECT_EQ(Shown(text), "comment_4 text");
    EXPECT_EQ(text->length, 1024);
    EXPECT_EQ(text->height, 120);
    EXPECT_EQ(text->charsize, 29);
    EXPECT_EQ(text->align, CWTextWindow::CENTER);
    EXPECT_EQ(text->m_nFont, g_FontCache().Find("font"));

    Scene().DispatchMessages();
    // One delivery handles both windows in the order they were asked for: the old one's destroy
    // handler notes 2 before the new one's create handler notes 1.
    EXPECT_EQ(g_notes, (std::vector<std::string>{"1", "2", "1"}));
    EXPECT_EQ(CountNamed(Scene().m_InterfaceObjects, "close_comment"), 1);

    // 0 only deletes.
    Comment(0);
    Scene().DispatchMessages();
    EXPECT_EQ(g_notes, (std::vector<std::string>{"1", "2", "1", "2"}));
    EXPECT_EQ(CountNamed(Scene().m_InterfaceObjects, "close_comment"), 0);
}

// Without a delivery between the calls, Comment(4) meets two windows: the one already marked for
// removal and the one Comment(3) has just opened. Both must be gone after the dispatch, leaving
// only the last text.
TEST_F(GameHostTest, TwoCommentsInOneHandlerLeaveOneWindow) {
    Comment(3);
    Scene().DispatchMessages();
    Comment(3);
    Comment(4);
    Scene().DispatchMessages();
    ASSERT_EQ(CountNamed(Scene().m_InterfaceObjects, "close_comment"), 1);
    // Steps from the window over its plane to the text. The static cast relies on that chain
    // order, which CommentReplacesTheOpenWindow checks with dynamic casts.
    auto* text = static_cast<CWTextWindow*>(Scene().FindObjectByName("close_comment")->lptr->lptr);
    EXPECT_EQ(Shown(text), "comment_4 text");
}

// Covers a script that does not compile, one that does not exist, a null name and an empty file.
// In each case no object may be listed and no handler may run, even after a delivery.
TEST_F(GameHostTest, WindowsWhoseScriptDoesNotLoadAreNotOpened) {
    LogCapture log;
    Dialog("broken.scv");
    Dialog("absent.scv");
    Dialog(nullptr);
    // An empty file counts as not loading. The cache is freed after the rewrite so that Comment
    // reads the new content and not an earlier compiled script.
    Write("close_comment.scv", "");
    FreeScriptCache();
    Comment(3);
    Scene().DispatchMessages();
    EXPECT_EQ(Scene().m_InterfaceObjects.GetCount(), 0);
    EXPECT_TRUE(log.Has("FAILED TO COMPILE SCRIPT: 'BROKEN.SCV'"));
    EXPECT_TRUE(log.Has("Dialog: script 'broken.scv' did not load; no window opened"));
    EXPECT_TRUE(log.Has("Comment: script 'close_comment.scv' did not load; no window opened"));
    EXPECT_TRUE(g_notes.empty());
}

// The front object sits at z -95 and the dialog at -90, and the smaller z comes first in the list,
// so the menu is expected at index 1 although it should cover the whole interface.
TEST_F(GameHostTest, DialogCatchesTheWholeInterface) {
    GAME_OBJECT* front = AddObject("front", 2);
    front->m_pBones[0].position = vec3_t(0, 0, -95);
    Dialog("menu.scv");
    GAME_OBJECT* menu = Scene().FindObjectByName("menu");
    ASSERT_NE(menu, nullptr);
    // By depth: after the object in front of it.
    ASSERT_EQ(Scene().m_InterfaceObjects.GetCount(), 2);
    EXPECT_EQ(Scene().m_InterfaceObjects[1], menu);
    EXPECT_TRUE(menu->m_bSelectable);
    const CWBone& b = menu->m_pBones[0];
    EXPECT_EQ(Xyz(b.position), Xyz(vec3_t(0, 680, -90)));
    EXPECT_EQ(Xyz(b.center), Xyz(vec3_t(512, -296, 0)));
    EXPECT_EQ(Xyz(b.bbox), Xyz(vec3_t(512, 384, 0)));
    // The window is listed as soon as Dialog returns, but its creation script waits for the
    // delivery below.
    EXPECT_TRUE(g_notes.empty());
    Scene().DispatchMessages();
    EXPECT_EQ(g_notes, (std::vector<std::string>{"3"}));
}

// A row adds the objects in present, makes one call and compares the whole queue, so an extra
// message fails as well. VoiceBrannoc sends its notice for 0 and -1 too, but only the positive
// number also opens a comment, whose own message 3 then follows in the queue.
TEST_F(GameHostTest, NotificationsOfTheFixedObjects) {
    struct Case {
        const char* name;
        void (*call)(int32_t);
        int32_t n;
        std::vector<const char*> present;
        std::vector<std::string> queued;
        bool bComment;
    } const cases[] = {
        {"VoiceBrannoc 0", VoiceBrannoc, 0, {"brannoc"}, {"brannoc 12 0"}, false},
        {"VoiceBrannoc 4", VoiceBrannoc, 4, {"brannoc"}, {"brannoc 12 4", "close_comment 3 0"}, true},
        {"VoiceBrannoc -1", VoiceBrannoc, -1, {"brannoc"}, {"brannoc 12 -1"}, false},
        {"Sound 7", Sound, 7, {"sound_back", "brannoc"}, {"sound_back 12 7"}, false},
        // A missing object leaves the target to the lookup by the empty name.
        {"Sound without sound_back", Sound, 7, {"brannoc", ""}, {" 12 7"}, false},
        {"Sound with nothing to receive it", Sound, 7, {"brannoc"}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : c.present)
            AddObject(name, 1);
        c.call(c.n);
        EXPECT_EQ(Queued(), c.queued);
        EXPECT_EQ(CountNamed(Scene().m_InterfaceObjects, "close_comment"), c.bComment ? 1 : 0);
        // Drops the objects, the window and the queued messages, so a name or notice left by one
        // row cannot answer for the next.
        ClearScene();
    }
}

// Runs the same functions from compiled script text instead of C++, which checks that they are
// bound under their script names and receive their arguments.
TEST_F(GameHostTest, ScriptsReachTheHostFunctions) {
    AddObject("cursor", 2);
    AddObject("sound_back", 1);
    scScript* script =
        scCompile_Text("#include scener\nexport run;\n"
                       "void run() { Dialog(\"menu.scv\"); Comment(3); ToolTip(5); Sound(2); }\n");
    ASSERT_NE(script, nullptr) << scErrorMsg;
    scInstance* instance = scCreate_Instance(script);
    ASSERT_NE(instance, nullptr) << scErrorMsg;
    // Capture starts after compiling, so the check below sees only what the run itself logged.
    LogCapture log;
    // The error number is global and keeps its value between calls, so it is reset for the check
    // after the run to speak for this call alone.
    scErrorNo = 0;
    scCall_Instance(instance, scGet_Symbol(instance, "run"), {});
    EXPECT_EQ(scErrorNo, 0) << scErrorMsg;
    // The instance was made from the script, so it goes first.
    scFree_Instance(instance);
    scFree_Script(script);
    for (const char* stub : {"Dialog", "Comment", "ToolTip", "Sound"})
        EXPECT_FALSE(log.Has(stub)) << stub;
    EXPECT_NE(Scene().FindObjectByName("menu"), nullptr);
    EXPECT_NE(Scene().FindObjectByName("close_comment"), nullptr);
    EXPECT_EQ(Tips(Scene().FindObjectByName("cursor")).size(), 1u);
    // The opened windows put messages of their own in the queue. Sound is the script's last call,
    // so its notice has to be the last entry.
    EXPECT_EQ(Queued().back(), "sound_back 12 2");
}

// The numbers are off by one: Voice1 uses VoiceStream(0) and Voice2 uses VoiceStream(1). Voice 2
// starts first and is left alone, so each later step can check that voice 1 does not disturb it.
TEST_F(GameHostTest, EachVoiceChannelPlaysOneRecordingOnce) {
    CWSoundSystem sys(false);
    Write("line.wav", ConstantWav16(4410, 2, 44100, 8000));
    Write("other.wav", ConstantWav16(4410, 2, 44100, 4000));
    // Checked from left to right: a missing stream or one that did not open yields false before
    // its output is touched.
    auto playing = [](const STREAM* s) { return s && s->IsOpened() && s->GetOutput()->IsPlaying(); };

    Voice2("other.wav");
    STREAM* second = VoiceStream(1);
    ASSERT_TRUE(playing(second));
    Voice1("line.wav");
    STREAM* first = VoiceStream(0);
    ASSERT_TRUE(playing(first));
    EXPECT_FALSE(first->GetOutput()->GetRepeat());
    EXPECT_EQ(sys.StreamSlots().size(), 2u);

    struct Case {
        const char* name;
        const char* file;
        bool bPlays;
        const char* log;
    } const cases[] = {
        {"the same line again", "line.wav", true, nullptr},
        {"a missing file stops the line and plays nothing", "missing.ogg", false,
         "ERROR: Can't create stream with file 'missing.ogg'"},
        {"a null name reads as the empty one", nullptr, false, "ERROR: Can't create stream with file ''"},
        {"a line after the silence", "line.wav", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The proxy number is kept, not the pointer, because the call below is expected to destroy
        // this stream. The rows build on each other, each one replacing the stream the row before
        // it left.
        const uint32_t before = VoiceStream(0) ? VoiceStream(0)->GetProxy() : 0;
        LogCapture log;
        Voice1(c.file);
        // The channel's previous stream is gone, stopped with it.
        EXPECT_EQ(scproxyGet(before, scProxyTraits<STREAM>::Class()), nullptr);
        STREAM* now = VoiceStream(0);
        // Even a file that cannot be opened leaves a stream object in the channel; it just does
        // not play. Hence the assertion for every row.
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(playing(now), c.bPlays);
        if (c.log) {
            EXPECT_TRUE(log.Has(c.log));
        }
        // Voice 2 is untouched, and only the live outputs hold slots.
        EXPECT_EQ(VoiceStream(1), second);
        EXPECT_TRUE(playing(second));
        // With both voices playing there are two slots. After a failed line only voice 2 holds
        // one, so the replaced stream must have given its slot back.
        EXPECT_EQ(sys.StreamSlots().size(), c.bPlays ? 2u : 1u);
    }
}

namespace {

// What the character's controller is in a character test.
enum class EController { Walker, TimerFirst, None, NoCharacter };

} // namespace

// A command whose point is the character's own place ends at once with the notice to the object
// given; the log names its receiver.
TEST_F(GameHostTest, TheCharacterIsDrivenOnlyThroughAWalkingController) {
    // A row picks the controller set-up and the function to call. A null log means no particular
    // line is expected, not that the log must be empty.
    struct Case {
        const char* name;
        EController controller;
        int call; // 0 LookBrannoc, 1 GoBrannoc
        bool bNullNotify;
        const char* log; // expected log line; null: none in particular
        bool bNotified;  // the walker told the clicker
    } const cases[] = {
        {"LookBrannoc", EController::Walker, 0, false, nullptr, true},
        {"LookBrannoc with a null object", EController::Walker, 0, true,
         "WARRING: Function LookBrannoc assign NULL-pointer in target!", false},
        {"LookBrannoc: a timer first", EController::TimerFirst, 0, false,
         "LookBrannoc: the first controller of 'brannoc' is not a walking character", false},
        {"LookBrannoc: no controller", EController::None, 0, false, nullptr, false},
        {"LookBrannoc: no character", EController::NoCharacter, 0, false, nullptr, false},
        {"GoBrannoc to an unknown target", EController::Walker, 1, false, nullptr, true},
        {"GoBrannoc: a timer first", EController::TimerFirst, 1, false,
         "GoBrannoc: the first controller of 'brannoc' is not a walking character", false},
        {"GoBrannoc: no controller", EController::None, 1, false, nullptr, false},
    };
    // Both are passed to every walker. They live outside the loop, and ClearScene ends each row,
    // so no walker is left in the scene when they go out of scope.
    CWAnimationHost host;
    CWBlendDiagnostics diagnostics;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GAME_OBJECT* clicker = AddObject("clicker", 1);
        // Stays null without a character or a controller. The checks below read it only in the
        // rows that created one.
        CWSkeletonAutoAnimation* walker = nullptr;
        if (c.controller != EController::NoCharacter) {
            GAME_OBJECT* brannoc = AddObject("brannoc", 1);
            brannoc->m_pBones[0].position = vec3_t(100, 200, 0);
            // Created before the walker is attached, so the timer is the first controller. The
            // functions look at that one alone and do not search on for a walker.
            if (c.controller == EController::TimerFirst) CWTimer::Create(brannoc, 100, 1);
            if (c.controller != EController::None) {
                walker = new CWSkeletonAutoAnimation(brannoc, host, diagnostics);
                brannoc->AttachAnimation(walker);
            }
        }
        LogCapture log;
        // The floor point has the character's x and y but z -84. After GoBrannoc the walker's
        // target is still expected at z 0, so the height does not come from the point passed in.
        vec3_t here(100, 200, 0), floor(100, 200, -84), rot(0, 0, UNDEFINE_Z);
        if (c.call == 0)
            LookBrannoc(c.bNullNotify ? nullptr : clicker, here);
        else
            GoBrannoc(clicker, "nowhere", floor, rot, 0, 1);
        if (c.log) {
            EXPECT_TRUE(log.Has(c.log));
        }
        EXPECT_EQ(log.HasSubstring("to 'clicker'"), c.bNotified);
        if (c.controller == EController::TimerFirst) {
            // The walker behind the timer was not driven either.
            EXPECT_FALSE(log.HasSubstring("NOTIFY"));
            // An untouched target is the zero vector. Any driving would have set it to (100, 200,
            // 0), so this tells the two apart.
            EXPECT_EQ(Xyz(walker->m_vTarget), Xyz(vec3_t()));
        } else if (c.bNotified) {
            EXPECT_EQ(Xyz(walker->m_vTarget), Xyz(here));
        }
        ClearScene();
    }
}

// The scene holds the same cast for every row, and the row only chooses the names: "ghost" and
// "moon" are never added, "statue" has no controller, and "clock" has a timer ahead of its walker.
// With both names null both errors are expected, so the first must not end the checks.
TEST_F(GameHostTest, LookPersToObjFacesTheObjectsFirstBone) {
    struct Case {
        const char* name;
        bool bMsg;
        const char* pers;
        const char* obj;
        std::vector<const char*> log;
        bool bNotified;
    } const cases[] = {
        {"the object's bone", true, "hero", "lamp", {}, true},
        {"an object without bones: the zero point", true, "hero", "bare", {}, true},
        {"a null receiver",
         false,
         "hero",
         "lamp",
         {"WARRING: Function LookPersToObj assign NULL-pointer in target!"},
         false},
        {"null pers and obj",
         true,
         nullptr,
         nullptr,
         {"ERROR: Function LookPersToObj - pers is NULL-pointer!",
          "ERROR: Function LookPersToObj - obj is NULL-pointer!"},
         false},
        {"an unknown character",
         true,
         "ghost",
         "lamp",
         {"ERROR: Function LookPersToObj - character 'ghost' not found!"},
         false},
        {"an unknown object",
         true,
         "hero",
         "moon",
         {"ERROR: Function LookPersToObj - object 'moon' not found!"},
         false},
        {"a character without controllers",
         true,
         "statue",
         "lamp",
         {"ERROR: Function LookPersToObj - character 'statue' has no animation controllers!"},
         false},
        {"a character whose first controller is a timer",
         true,
         "clock",
         "lamp",
         {"LookPersToObj: the first controller of 'clock' is not a walking character"},
         false},
    };
    CWAnimationHost host;
    CWBlendDiagnostics diagnostics;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GAME_OBJECT* clicker = AddObject("clicker", 1);
        GAME_OBJECT* hero = AddObject("hero", 1);
        hero->AttachAnimation(new CWSkeletonAutoAnimation(hero, host, diagnostics));
        // The lamp's bone sits where the hero stands, so the turn ends at once.
        AddObject("lamp", 1)->m_pBones[0].position = vec3_t(0, 0, 0);
        // Built by hand because AddObject would give it a bone, and this row needs an object that
        // has none.
        auto* bare = new GAME_OBJECT;
        bare->SetName("bare");
        Scene().Add(bare, 1);
        AddObject("statue", 1);
        GAME_OBJECT* clock = AddObject("clock", 1);
        CWTimer::Create(clock, 100, 1);
        clock->AttachAnimation(new CWSkeletonAutoAnimation(clock, host, diagnostics));
        LogCapture log;
        LookPersToObj(c.bMsg ? clicker : nullptr, c.pers, c.obj);
        // Checks that the listed lines are present. An empty list expects nothing and does not
        // forbid other lines.
        for (const char* line : c.log)
            EXPECT_TRUE(log.Has(line)) << line;
        EXPECT_EQ(log.HasSubstring("to 'clicker'"), c.bNotified);
        ClearScene();
    }
}

namespace {

// Stands in for the sound system's volume. It counts every call to SetPercent but takes only 0 to
// 100: 250 raises nSets and leaves the 50 in place. A count of 0 therefore proves that the setter
// was not called at all.
struct FakeVolume : IMasterVolumeSetting {
    bool bAvailable = true;
    int32_t nPercent = 50;
    int nSets = 0;
    bool IsAvailable() const override { return bAvailable; }
    int32_t GetPercent() const override { return nPercent; }
    void SetPercent(int32_t p) override {
        ++nSets;
        if (p >= 0 && p <= 100) nPercent = p;
    }
};

// The script functions take no path, so the environment variable leads them to a file in a private
// directory. The setting cells are shared by the whole process, which is why they are reset both
// before and after a test.
class GameSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterScriptApi();
        char pattern[] = "/tmp/wl-gamesettings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_strDir = pattern;
        // Only the path is made here, not the file, so a test that writes nothing starts without
        // stored settings.
        m_strPath = m_strDir + "/settings";
        const char* env = getenv("WENDLOCH_SETTINGS");
        // Kept apart from the value, because a variable that was set but empty must be restored as
        // empty, while one that was missing must be unset again.
        m_bHadEnv = env != nullptr;
        // Copied before setenv, which may invalidate the pointer getenv returned.
        m_strKeptEnv = env ? env : "";
        setenv("WENDLOCH_SETTINGS", m_strPath.c_str(), 1);
        *EnableShadowsCell() = 1;
        *MusicVolumeCell() = 100;
    }
    void TearDown() override {
        *EnableShadowsCell() = 1;
        *MusicVolumeCell() = 100;
        if (m_bHadEnv)
            setenv("WENDLOCH_SETTINGS", m_strKeptEnv.c_str(), 1);
        else
            unsetenv("WENDLOCH_SETTINGS");
        std::error_code ec;
        std::filesystem::remove_all(m_strDir, ec);
    }
    // Opening the file for output truncates it, so each call replaces the earlier content
    // completely.
    void WriteRaw(const std::string& text) const { std::ofstream(m_strPath, std::ios::binary) << text; }
    // A missing file reads as an empty string, so a test that must tell the two apart asks the
    // file system instead.
    std::string ReadRaw() const {
        std::ifstream f(m_strPath, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string m_strDir, m_strPath, m_strKeptEnv;
    bool m_bHadEnv = false;
};

} // namespace

// Each row starts from volume 50, music 100 and shadows 1, so an unchanged number means the key
// was treated as missing. The dword 4294967291 is 2^32 - 5 and reads back as -5, whereas the byte
// ff becomes 255 and not -1.
TEST_F(GameSettingsTest, StoredValuesReachTheirSettings) {
    struct Case {
        const char* name;
        const char* file;
        bool bVolumeAvailable;
        int32_t volume, musicvolume, enableshadows;
    } const cases[] = {
        {"nothing stored", "", true, 50, 100, 1},
        {"all three", "mastervolume=dword:30\nmusicvolume=dword:70\nenableshadows=hex:00\n", true, 30, 70, 0},
        {"the shadow byte is zero-extended", "enableshadows=hex:ff\n", true, 50, 100, 255},
        {"a negative music volume", "musicvolume=dword:4294967291\n", true, 50, -5, 1},
        {"values of the wrong type are missing",
         "mastervolume=hex:1e\nmusicvolume=hex:46\nenableshadows=dword:0\n", true, 50, 100, 1},
        {"a two-byte shadow value is missing", "enableshadows=hex:0000\n", true, 50, 100, 1},
        {"an out-of-range volume changes nothing", "mastervolume=dword:250\n", true, 50, 100, 1},
        {"no master volume: left alone", "mastervolume=dword:30\nmusicvolume=dword:70\n", false, 50, 70, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteRaw(c.file);
        *EnableShadowsCell() = 1;
        *MusicVolumeCell() = 100;
        FakeVolume volume;
        volume.bAvailable = c.bVolumeAvailable;
        CWSettingsFile file(m_strPath);
        file.Load();
        ReadGameSettings(file, &volume);
        EXPECT_EQ(volume.nPercent, c.volume);
        EXPECT_EQ(*MusicVolumeCell(), c.musicvolume);
        EXPECT_EQ(*EnableShadowsCell(), c.enableshadows);
        if (!c.bVolumeAvailable) {
            // The percentage alone would not show a call whose value was refused; the count does.
            EXPECT_EQ(volume.nSets, 0);
        }
    }
    // Without a master volume at all.
    WriteRaw("musicvolume=dword:12\n");
    CWSettingsFile file(m_strPath);
    file.Load();
    // A null volume must not stop the other settings from being read.
    ReadGameSettings(file, nullptr);
    EXPECT_EQ(*MusicVolumeCell(), 12);
}

// Existing keys keep their place and musicvolume is changed where it stands; the two new keys go
// to the end. The writer is never told to load, yet the keys it does not set must still be in the
// file after Save.
TEST_F(GameSettingsTest, SavingKeepsTheStartUpKeysAndRoundTrips) {
    WriteRaw(
        "resolution=dword:1\nrefreshrate=dword:60\nsuppress=hex:01\nuseds=hex:00\nmusicvolume=dword:5\n");
    FakeVolume volume;
    volume.nPercent = 42;
    *EnableShadowsCell() = 0;
    *MusicVolumeCell() = 77;
    CWSettingsFile writer(m_strPath);
    WriteGameSettings(writer, &volume);
    ASSERT_TRUE(writer.Save());
    EXPECT_EQ(ReadRaw(), "resolution=dword:1\nrefreshrate=dword:60\nsuppress=hex:01\nuseds=hex:00\n"
                         "musicvolume=dword:77\nenableshadows=hex:00\nmastervolume=dword:42\n");

    *EnableShadowsCell() = 1;
    *MusicVolumeCell() = 100;
    // Starts at 50 again, and the cells are back at 1 and 100, so 42, 77 and 0 can only have come
    // from the file.
    FakeVolume later;
    CWSettingsFile reader(m_strPath);
    reader.Load();
    ReadGameSettings(reader, &later);
    EXPECT_EQ(later.nPercent, 42);
    EXPECT_EQ(*MusicVolumeCell(), 77);
    EXPECT_EQ(*EnableShadowsCell(), 0);
}

// Starts without a file, so the result shows the order of writing: shadows, master volume, music.
// The value 256 has a low byte of 0 and would be stored as off if it were simply cut to a byte; 01
// is expected.
TEST_F(GameSettingsTest, WritesInTheirOrderAndOnlyWhatTheyHave) {
    struct Case {
        const char* name;
        bool bVolume, bAvailable;
        int32_t shadows;
        const char* written;
    } const cases[] = {
        {"with a master volume", true, true, 1,
         "enableshadows=hex:01\nmastervolume=dword:50\nmusicvolume=dword:100\n"},
        {"an unavailable one is not written", true, false, 1,
         "enableshadows=hex:01\nmusicvolume=dword:100\n"},
        {"none", false, false, 0, "enableshadows=hex:00\nmusicvolume=dword:100\n"},
        {"a shadow switch above a byte stays on", false, false, 256,
         "enableshadows=hex:01\nmusicvolume=dword:100\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Saving keeps keys already in the file, so a mastervolume left by the first row would
        // otherwise show up in the later ones.
        std::filesystem::remove(m_strPath);
        FakeVolume volume;
        volume.bAvailable = c.bAvailable;
        *EnableShadowsCell() = c.shadows;
        CWSettingsFile file(m_strPath);
        WriteGameSettings(file, c.bVolume ? &volume : nullptr);
        ASSERT_TRUE(file.Save());
        EXPECT_EQ(ReadRaw(), c.written);
    }
}

TEST_F(GameSettingsTest, TheMasterVolumeIsTheSoundSystems) {
    // Without a sound system there is no master volume to store.
    SaveSettings();
    EXPECT_EQ(ReadRaw().find("mastervolume"), std::string::npos) << ReadRaw();

    // Created only now, because the first half needs a process without a sound system.
    CWSoundSystem sys(false);
    SetMasterVolume(30);
    SaveSettings();
    EXPECT_NE(ReadRaw().find("mastervolume=dword:30\n"), std::string::npos) << ReadRaw();
    // Moves the volume away from the stored 30, so the final check proves that GetSettings brought
    // it back.
    SetMasterVolume(80);
    GetSettings();
    EXPECT_EQ(GetMasterVolume(), 30);
}

// GetSettings without a file must leave the cells at their defaults and must not create one.
// SaveSettings then has to add its keys to a file that already holds another.
TEST_F(GameSettingsTest, TheScriptFunctionsUseTheSettingsFile) {
    // Reading creates nothing.
    GetSettings();
    EXPECT_FALSE(std::filesystem::exists(m_strPath));
    EXPECT_EQ(*MusicVolumeCell(), 100);
    EXPECT_EQ(*EnableShadowsCell(), 1);

    WriteRaw("resolution=dword:2\n");
    *MusicVolumeCell() = 64;
    *EnableShadowsCell() = 0;
    SaveSettings();
    const std::string saved = ReadRaw();
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the old key is still the first line.
    EXPECT_EQ(saved.rfind("resolution=dword:2\n", 0), 0u) << saved;
    // The line break is part of the search, so a longer number such as 640 would not pass for 64.
    EXPECT_NE(saved.find("musicvolume=dword:64\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("enableshadows=hex:00\n"), std::string::npos) << saved;

    *MusicVolumeCell() = 100;
    *EnableShadowsCell() = 1;
    GetSettings();
    EXPECT_EQ(*MusicVolumeCell(), 64);
    EXPECT_EQ(*EnableShadowsCell(), 0);
}
