/*
 * Drives scripts bound to game objects and checks what they do to the host. A test writes script
 * source into a temporary directory, loads it with LoadScript, then sends messages either straight
 * to the binding's Dispatch or through the scene's queue. Scripts answer in two ways: host
 * functions append to g_notes, and exported globals are read back out of the instance memory. The
 * fixture resets the state the tests share, namely the script cache, the resource locations, the
 * notes and the scene, so slot numbers and reference counts can be asserted exactly.
 */
#include "ObjectScriptHost.h"

#include "Driver.h"
#include "ElementFactories.h"
#include "GameObject.h"
#include "HostBinding.h"
#include "LogCapture.h"
#include "ObjectEvents.h"
#include "Plix.h"
#include "ResourceLocation.h"
#include "ScriptApi.h"
#include "Scene.h"
#include "ScriptCache.h"
#include "ScriptMemory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Numbers noted by the host functions below, in call order. Tests compare the whole vector, so a
// missing, extra or reordered call shows up.
std::vector<int> g_notes;

void TestNote(int v) {
    g_notes.push_back(v);
}
// Scripts declare the parameter as int and pass a proxy such as self, while the host side receives
// a LINK pointer.
void TestDelete(LINK* p) {
    if (p) p->Delete();
}
// Links deleted while script code runs wait until the outermost call is over.
void TestNoteDeferred() {
    // The offset of 100 keeps the count apart from plain notes: one waiting link is recorded as
    // 101.
    g_notes.push_back(100 + GetDeferredLinkCount());
}
// Stands for a host function that fails while a script handler is calling it.
void TestThrow() {
    throw std::runtime_error("host failure");
}

// Every entry records its id, its arguments and self into exported globals.
const char kAllEntries[] = R"(
import void test_note(int);
int self;
export self;
int last; int calls; float fx; float fy; float fz; int word; int seen; int atinit = self;
export last; export calls; export fx; export fy; export fz; export word; export seen; export atinit;
void ON_COLLISION() { last = 1; calls++; }
void ON_MOUSEOVER(float x, float y, float z) { last = 2; calls++; fx = x; fy = y; fz = z; }
void ON_CREATE() { last = 3; calls++; seen = self; }
void ON_DESTROY() { last = 4; calls++; }
void ON_TIME(int t) { last = 5; calls++; word = t; }
void ON_LBUTTONDOWN() { last = 8; calls++; }
void ON_LBUTTONUP() { last = 9; calls++; }
void ON_SETFOCUS() { last = 10; calls++; }
void ON_KILLFOCUS() { last = 11; calls++; }
void ON_NOTIFY(int p) { last = 12; calls++; word = p; }
export ON_COLLISION; export ON_MOUSEOVER; export ON_CREATE; export ON_DESTROY; export ON_TIME;
export ON_LBUTTONDOWN; export ON_LBUTTONUP; export ON_SETFOCUS; export ON_KILLFOCUS; export ON_NOTIFY;
)";

// Has one visible effect: an EM_CREATE that reaches an object with this script adds 3 to g_notes.
const char kNoteCreate[] = R"(
import void test_note(int);
void ON_CREATE() { test_note(3); }
export ON_CREATE;
)";

// Stores the target as its proxy, not as a pointer, so a message can outlive the object it was
// posted to. Without a target the proxy is 0.
message Msg(int32_t id, const GAME_OBJECT* target = nullptr, int32_t lparam = 0, int32_t rparam = 0,
            int32_t i0 = 0) {
    message m;
    // The parameters fill only some of the fields; zeroing first gives the others, such as
    // targetname, a known value.
    std::memset(&m, 0, sizeof m);
    m.message_id = id;
    m.p_target = target ? target->GetProxy() : 0;
    m.lparam = lparam;
    m.rparam = rparam;
    m.i[0] = i0;
    return m;
}

// Turns a vector into something EXPECT_EQ can compare component by component, without tolerance,
// and print on failure.
std::vector<float> Xyz(const vec3_t& v) {
    return {v.x, v.y, v.z};
}

// The cast is unchecked, so it holds only while the object's script is a CWObjectScript. A null
// script stays null, which Global tests for.
CWObjectScript* Binding(const GAME_OBJECT* obj) {
    return static_cast<CWObjectScript*>(obj->GetObjectScript());
}

// Copies an exported script global out of the object's instance. A missing instance or symbol is
// recorded as a test failure and yields a zero value, so the caller carries on. T must have the
// size of the script variable, because sizeof(T) bytes are copied.
template <class T> T Global(const GAME_OBJECT* obj, const char* name) {
    T value{};
    CWObjectScript* b = Binding(obj);
    if (!b || !b->m_pInstance) {
        ADD_FAILURE() << "no instance for " << name;
        return value;
    }
    int offset = scGet_Symbol(b->m_pInstance, name);
    EXPECT_GE(offset, 0) << name;
    // Symbol offsets count from byte 1024 of the instance memory: a global at offset 8 is read at
    // memory + 1032.
    if (offset >= 0) std::memcpy(&value, b->m_pInstance->memory + 1024 + offset, sizeof value);
    return value;
}

// Objects declared locally in a test body are destroyed before TearDown runs, so their cache
// references are gone when the cache is freed. Objects made with new must be deleted by the test,
// by a script or through the scene.
class ObjectScriptHost : public ::testing::Test {
  protected:
    void SetUp() override {
        scInstall_Compiler();
        scInit_Engine();
        // A fresh factory table and scene for every test.
        m_pFactories = std::make_unique<CWElementFactories>();
        InstallObjectScripts(*m_pFactories);
        m_pScene = std::make_unique<SCENE>();
        // These names must match the import declarations in the script sources. An import without
        // a registered symbol makes instance creation fail, which one test relies on.
        scAdd_External_Symbol("test_note", &TestNote);
        scAdd_External_Symbol("test_delete", &TestDelete);
        scAdd_External_Symbol("test_throw", &TestThrow);
        scAdd_External_Symbol("test_deferred", &TestNoteDeferred);
        g_notes.clear();
        // Empties the cache so that slots are handed out from the start again; tests expect slot 0
        // for the first script they load.
        FreeScriptCache();
        // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and pattern holds
        // the real directory name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "wl-scripts-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        ClearResourceLocations();
        AddPathLocation((m_dir.string() + "/").c_str());
    }
    void TearDown() override {
        // Drains what a test left queued, such as the EM_CREATE of an object it deleted at once,
        // while the scene and the cache still exist.
        scene().DispatchMessages();
        m_pScene.reset();
        // No script call is running here, so nothing may still wait for deletion. This is checked
        // before the cache is freed because a waiting object would still hold a reference to its
        // cache record.
        ASSERT_EQ(GetDeferredLinkCount(), 0);
        FreeScriptCache();
        m_pFactories.reset();
        ClearResourceLocations();
        std::error_code ec;
        // The error_code overload does not report a failed removal by throwing, so leftover files
        // do not fail the test.
        std::filesystem::remove_all(m_dir, ec);
    }
    // Backslashes in name separate folders.
    void Write(std::string name, const std::string& text) const {
        for (char& c : name)
            if (c == '\\') c = '/';
        std::filesystem::path p = m_dir / name;
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a script is loaded from it. Binary mode keeps the text byte for byte.
        std::ofstream(p, std::ios::binary) << text;
    }
    // Unlike Write, this takes the name as given, without turning backslashes into folder
    // separators.
    void Remove(const std::string& name) const { std::filesystem::remove(m_dir / name); }

    std::filesystem::path m_dir;
    std::unique_ptr<CWElementFactories> m_pFactories;
    std::unique_ptr<SCENE> m_pScene;
};

// Sends one message per table row directly to Dispatch and compares the script's calls counter
// before and after. That proves that exactly one handler ran, or none, and the table includes ids
// outside the entry range such as -1, 255 and INT32_MIN.
TEST_F(ObjectScriptHost, EachMessageReachesItsEntryWithItsArguments) {
    Write("all.scv", kAllEntries);
    GAME_OBJECT obj;
    ASSERT_TRUE(obj.LoadScript("all.scv"));
    CWObjectScript* b = Binding(&obj);
    // The script has no handler for these ids, and -1 marks an entry that was not found.
    for (int id : {0, 6, 7})
        EXPECT_EQ(b->m_nEntries[id], -1) << id;
    // The handler is looked up at load although Dispatch does not call it, as the EM_COLLISION row
    // below checks.
    EXPECT_NE(b->m_nEntries[EM_COLLISION], -1);

    // The floats travel as raw bits in integer fields. 1e-38f is subnormal, so a numeric
    // conversion or a flush to zero on the way would change its bits.
    const uint32_t x = std::bit_cast<uint32_t>(1.5f), y = std::bit_cast<uint32_t>(-2.25f),
                   z = std::bit_cast<uint32_t>(1e-38f);
    struct Case {
        int32_t id;
        int32_t lparam, rparam, i0;
        int32_t last;    // 0: no entry runs
        int32_t word;    // the one-word argument, where there is one
        const char* log; // the text logged before the call, null for none
    };
    // The fillers 7, 8 and 9 differ so that reading the wrong field is noticed: EM_TIME must hand
    // over rparam, 0x5151, and EM_NOTIFY lparam, -77.
    const Case cases[] = {
        {EM_MOUSEOVER, int32_t(x), int32_t(y), int32_t(z), 2, 0, nullptr},
        {EM_CREATE, 7, 8, 9, 3, 0, "EM_CREATE"},
        {EM_DESTROY, 7, 8, 9, 4, 0, "EM_DESTROY"},
        {EM_TIME, 7, 0x5151, 9, 5, 0x5151, nullptr},
        {EM_LBUTTONDOWN, 7, 8, 9, 8, 0, "EM_LBUTTONDOWN"},
        {EM_LBUTTONUP, 7, 8, 9, 9, 0, "EM_LBUTTONUP"},
        {EM_SETFOCUS, 7, 8, 9, 10, 0, "EM_SETFOCUS"},
        {EM_KILLFOCUS, 7, 8, 9, 11, 0, "EM_KILLFOCUS"},
        {EM_NOTIFY, -77, 8, 9, 12, -77, "EM_NOTIFY"},
        // Never delivered, even with an ON_COLLISION entry.
        {EM_COLLISION, 7, 8, 9, 0, 0, nullptr},
        {0, 7, 8, 9, 0, 0, nullptr},
        {EM_LMOUSEDOWN, 7, 8, 9, 0, 0, nullptr},
        {EM_RESUME, 7, 8, 9, 0, 0, nullptr},
        {13, 7, 8, 9, 0, 0, nullptr},
        {255, 7, 8, 9, 0, 0, nullptr},
        {-1, 7, 8, 9, 0, 0, nullptr},
        {INT32_MIN, 7, 8, 9, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        // A new capture for each row, so the lines compared below belong to this one dispatch.
        LogCapture log;
        const int32_t callsBefore = Global<int32_t>(&obj, "calls");
        b->Dispatch(Msg(c.id, &obj, c.lparam, c.rparam, c.i0));
        const int32_t calls = Global<int32_t>(&obj, "calls");
        if (!c.last) {
            EXPECT_EQ(calls, callsBefore) << c.id;
            EXPECT_TRUE(log.lines.empty()) << c.id;
            continue;
        }
        EXPECT_EQ(calls, callsBefore + 1) << c.id;
        EXPECT_EQ(Global<int32_t>(&obj, "last"), c.last) << c.id;
        // Rows without a one-word argument skip this, since the global keeps its old value: after
        // EM_TIME it still holds 0x5151 while ON_LBUTTONDOWN runs.
        if (c.word) {
            EXPECT_EQ(Global<int32_t>(&obj, "word"), c.word) << c.id;
        }
        // Compares the complete log, so EM_MOUSEOVER and EM_TIME must write nothing at all.
        EXPECT_EQ(log.lines, c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{}) << c.id;
    }
    // The picked point passes as three floats, bits unchanged.
    EXPECT_EQ(std::bit_cast<uint32_t>(Global<float>(&obj, "fx")), x);
    EXPECT_EQ(std::bit_cast<uint32_t>(Global<float>(&obj, "fy")), y);
    EXPECT_EQ(std::bit_cast<uint32_t>(Global<float>(&obj, "fz")), z);
}

// Pins the exact log of a successful load and the moment self becomes valid. A script's global
// initialisers see 0 there, so work that needs self belongs in a handler.
TEST_F(ObjectScriptHost, LoadLogsItsStepsAndSelfIsTheProxyFromTheFirstMessage) {
    Write("all.scv", kAllEntries);
    Write("plain.scv", "int f() { return 1; }\nexport f;\n");
    LogCapture log;
    GAME_OBJECT obj;
    ASSERT_TRUE(obj.LoadScript("all.scv"));
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"Starting to compile script: 'all.scv'", "   Using script host...",
                                        "   Script loading... OK", "   Script creating instance... OK",
                                        "   Script message functions... OK!", "all.scv ...COMPILED"}));
    // The initialisers ran before self was set.
    EXPECT_EQ(Global<uint32_t>(&obj, "atinit"), 0u);
    // self is already filled in when LoadScript returns, before a message has arrived.
    EXPECT_EQ(Global<uint32_t>(&obj, "self"), obj.GetProxy());
    message create = Msg(EM_CREATE, &obj);
    scene().PostMessage(create);
    scene().DispatchMessages();
    EXPECT_EQ(Global<uint32_t>(&obj, "seen"), obj.GetProxy());
    // Keeps the comparisons with the proxy from passing merely because both sides are zero.
    EXPECT_NE(obj.GetProxy(), 0u);

    // A script without self loads all the same; a binding loads one script only.
    GAME_OBJECT plain;
    EXPECT_TRUE(plain.LoadScript("plain.scv"));
    EXPECT_EQ(Binding(&plain)->m_nEntries[EM_CREATE], -1);
    const int32_t slot = Binding(&plain)->m_nCacheSlot;
    EXPECT_FALSE(plain.LoadScript("all.scv"));
    EXPECT_EQ(Binding(&plain)->m_nCacheSlot, slot);
    // The refused second load took no reference: all.scv still counts just the one held by obj.
    EXPECT_EQ(g_ScriptCache.m_pEntries[Binding(&obj)->m_nCacheSlot].m_nRefCount, 1);
}

TEST_F(ObjectScriptHost, ObjectsShareOneCompiledScriptByStem) {
    Write("door.scv", kNoteCreate);
    Write("Scripts/Door.SCV", "this would not compile");
    LogCapture log;
    // Allocated with new so that the references can be given back in the middle of the test.
    auto* a = new GAME_OBJECT;
    auto* b = new GAME_OBJECT;
    auto* c = new GAME_OBJECT;
    ASSERT_TRUE(a->LoadScript("door.scv"));
    ASSERT_TRUE(b->LoadScript("Door.SCV"));
    // Another folder, same stem: the script loaded first.
    ASSERT_TRUE(c->LoadScript("Scripts\\Door.SCV"));
    EXPECT_EQ(log.Count("Hit"), 2u);
    const int32_t slot = Binding(a)->m_nCacheSlot;
    EXPECT_EQ(slot, 0); // the first script ever loaded
    EXPECT_EQ(Binding(b)->m_nCacheSlot, slot);
    EXPECT_EQ(Binding(c)->m_nCacheSlot, slot);
    const CWScriptEntry& entry = g_ScriptCache.m_pEntries[slot];
    EXPECT_STREQ(entry.m_szName, "door");
    EXPECT_EQ(entry.m_nRefCount, 3);
    EXPECT_EQ(entry.m_nPriority, -1);
    // The compiled script is shared, but each object has its own instance and therefore its own
    // globals.
    EXPECT_NE(Binding(a)->m_pInstance, Binding(b)->m_pInstance);
    scScript* compiled = entry.m_pScript;

    delete a;
    delete b;
    delete c;
    // Three deletions bring the count from 3 to 0, yet the record keeps its compiled script for a
    // later load.
    EXPECT_EQ(g_ScriptCache.m_pEntries[slot].m_nRefCount, 0);
    EXPECT_EQ(g_ScriptCache.GetScript(slot), compiled);
    // Found again by name: nothing is compiled (the source is gone).
    Remove("door.scv");
    log.Clear();
    GAME_OBJECT d;
    ASSERT_TRUE(d.LoadScript("door.scv"));
    EXPECT_TRUE(log.Has("Hit"));
    EXPECT_EQ(Binding(&d)->m_nCacheSlot, slot);
    EXPECT_EQ(g_ScriptCache.m_pEntries[slot].m_nRefCount, 1);
    // Shows that the script taken from the cache still runs in a newly made instance.
    Binding(&d)->Dispatch(Msg(EM_CREATE, &d));
    EXPECT_EQ(g_notes, std::vector<int>{3});
}

// Follows the slots through the cache: a takes 0, broken tries 3 and leaves it empty, b takes 3, c
// takes 2. After b is deleted, e replaces it in 3 although slot 1 is still unused.
TEST_F(ObjectScriptHost, ReleasedScriptsAreEvictedByLaterMissesAndFailedCompilesLeaveNoRecord) {
    for (const char* n : {"a", "b", "c", "e"})
        Write(std::string(n) + ".scv", std::string("int ") + n + "() { return 1; }\nexport " + n + ";\n");
    Write("broken.scv", "int f() { return 1 +; }\nexport f;\n");
    GAME_OBJECT a;
    ASSERT_TRUE(a.LoadScript("a.scv"));
    EXPECT_EQ(Binding(&a)->m_nCacheSlot, 0);
    // A miss takes the highest never-used record among 1 .. count - 2.
    {
        LogCapture log;
        GAME_OBJECT broken;
        EXPECT_FALSE(broken.LoadScript("broken.scv"));
        EXPECT_EQ(Binding(&broken)->m_nCacheSlot, -1);
        // With a count of 5 the candidates are records 1 to 3, so the failed compile used record
        // 3, which must be empty again.
        EXPECT_EQ(g_ScriptCache.m_nCount, 5);
        EXPECT_EQ(g_ScriptCache.Find("broken"), -1);
        EXPECT_EQ(g_ScriptCache.GetScript(3), nullptr);
        // Compiled again, not found as an empty record.
        GAME_OBJECT again;
        EXPECT_FALSE(again.LoadScript("broken.scv"));
        EXPECT_EQ(log.Count("FAILED TO COMPILE SCRIPT: 'BROKEN.SCV'"), 2u);
        EXPECT_FALSE(log.Has("Hit"));
    }
    auto* b = new GAME_OBJECT;
    ASSERT_TRUE(b->LoadScript("b.scv"));
    EXPECT_EQ(Binding(b)->m_nCacheSlot, 3); // the failed compile's record, free again
    GAME_OBJECT c;
    ASSERT_TRUE(c.LoadScript("c.scv"));
    EXPECT_EQ(Binding(&c)->m_nCacheSlot, 2);

    delete b;
    // Taken after b's object is gone but while its compiled image still occupies memory. If e were
    // added without freeing that image, usage would grow by at least e's image and instance: with
    // sizes of 100 and 40, to used + 140 or more. A smaller figure proves the image was freed.
    const uint64_t used = scspaceUsed();
    GAME_OBJECT e;
    ASSERT_TRUE(e.LoadScript("e.scv"));
    // The unreferenced record was reused; its script was freed.
    EXPECT_EQ(Binding(&e)->m_nCacheSlot, 3);
    EXPECT_EQ(g_ScriptCache.Find("b"), -1);
    EXPECT_STREQ(g_ScriptCache.m_pEntries[3].m_szName, "e");
    uint32_t imageSize = 0, instanceSize = 0;
    ASSERT_TRUE(scspaceBlockOf(scspaceAddressOf(g_ScriptCache.GetScript(3)), nullptr, &imageSize));
    ASSERT_TRUE(scspaceBlockOf(Binding(&e)->m_pInstance->memory_address, nullptr, &instanceSize));
    // b's image went when e's came.
    EXPECT_LT(scspaceUsed(), used + imageSize + instanceSize);
}

// Covers a syntax error, a source that is missing or empty, and a script that compiles but whose
// import cannot be resolved. LoadScript returns false for each and no instance exists, but the
// last case alone is shown to keep a cache slot.
TEST_F(ObjectScriptHost, ABrokenOrMissingScriptLeavesTheObjectWithoutOne) {
    Write("broken.scv", "int f() { return 1 +; }\nexport f;\n");
    Write("empty.scv", "");
    // Compiles, but the imported function has no registered symbol, so the failure comes later,
    // when the instance is made.
    Write(
        "needs.scv",
        "import int not_registered_anywhere();\nint f() { return not_registered_anywhere(); }\nexport f;\n");
    LogCapture log;
    GAME_OBJECT obj;
    EXPECT_FALSE(obj.LoadScript("Broken.scv"));
    EXPECT_TRUE(log.Has("FAILED TO COMPILE SCRIPT: 'BROKEN.SCV'"));
    // Built from the compiler's global error texts, which have to be read before another load can
    // change them.
    const std::string error = std::string(scErrorMsg) + "\n> " + scErrorLine + "\n";
    EXPECT_TRUE(log.Has(error)) << error;
    EXPECT_NE(error.find("Invalid expression separator"), std::string::npos);
    EXPECT_EQ(Binding(&obj)->m_pInstance, nullptr);
    // It still receives messages, which do nothing.
    Binding(&obj)->Dispatch(Msg(EM_CREATE, &obj));

    // A missing file and an empty one give the same three log lines, with no compiler error among
    // them. The failure line shows the name in upper case.
    for (const char* name : {"missing.scv", "empty.scv"}) {
        log.Clear();
        GAME_OBJECT o;
        EXPECT_FALSE(o.LoadScript(name));
        std::string upper = name;
        for (char& ch : upper)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(log.lines, (std::vector<std::string>{
                                 std::string("Starting to compile script: '") + name + "'",
                                 "   Using script host...", "FAILED TO COMPILE SCRIPT: '" + upper + "'"}));
    }

    // An instance that cannot be made keeps the cache reference until the object goes.
    int32_t slot = -1;
    {
        // The inner scope ends this object's life, which releases the reference checked after the
        // block.
        GAME_OBJECT o;
        EXPECT_FALSE(o.LoadScript("needs.scv"));
        slot = Binding(&o)->m_nCacheSlot;
        ASSERT_GE(slot, 0);
        EXPECT_EQ(g_ScriptCache.m_pEntries[slot].m_nRefCount, 1);
        EXPECT_EQ(Binding(&o)->m_pInstance, nullptr);
    }
    EXPECT_EQ(g_ScriptCache.m_pEntries[slot].m_nRefCount, 0);
}

// Deletes an object from inside its own handler in four ways: through the queue, by way of its
// owner, by direct dispatch, and followed by an exception. In each, the deletion waits until the
// handler has ended and is carried out by the time dispatching returns.
TEST_F(ObjectScriptHost, AScriptDeletingItsObjectOrItsOwnerInsideAHandler) {
    Write("selfdel.scv", R"(
import void test_note(int);
import void test_delete(int);
import void test_deferred();
import void test_throw();
int self; export self;
void ON_LBUTTONDOWN() { test_delete(self); test_deferred(); test_note(1); }
void ON_LBUTTONUP() { test_note(2); }
void ON_KILLFOCUS() { test_delete(self); test_throw(); }
export ON_LBUTTONDOWN; export ON_LBUTTONUP; export ON_KILLFOCUS;
)");
    Write("ownerdel.scv", R"(
import void test_note(int);
import void test_delete(int);
int owner;
void ON_NOTIFY(int p) { owner = p; test_delete(owner); test_note(3); }
void ON_LBUTTONUP() { test_note(4); }
export ON_NOTIFY; export ON_LBUTTONUP;
)");
    auto* obj = new GAME_OBJECT;
    ASSERT_TRUE(obj->LoadScript("selfdel.scv"));
    // Saved now because obj is destroyed during DispatchMessages and must not be touched
    // afterwards.
    const int32_t slot = Binding(obj)->m_nCacheSlot;
    message down = Msg(EM_LBUTTONDOWN, obj), up = Msg(EM_LBUTTONUP, obj);
    // Both messages are queued before either is delivered, so the second is already waiting when
    // its target disappears. A 2 in the notes would mean it was delivered all the same.
    scene().PostMessage(down);
    scene().PostMessage(up);
    scene().DispatchMessages();
    // The handler finished; the message behind it found its target gone.
    EXPECT_EQ(g_notes, (std::vector<int>{101, 1}));
    EXPECT_EQ(GetDeferredLinkCount(), 0);
    // The released reference shows that the object was really destroyed, not just marked for
    // deletion.
    EXPECT_EQ(g_ScriptCache.m_pEntries[slot].m_nRefCount, 0);

    // A component deletes the object it hangs on, so itself with it.
    g_notes.clear();
    auto* owner = new GAME_OBJECT;
    auto* part = new GAME_OBJECT;
    ASSERT_TRUE(part->LoadScript("ownerdel.scv"));
    // Deleting an owner also deletes what is attached to it, so the running handler's own object
    // goes too. Neither object is deleted by the test.
    owner->Attach(part);
    ASSERT_EQ(part->uptr, owner);
    // The owner's proxy travels in lparam and reaches ON_NOTIFY as its argument p.
    message notify = Msg(EM_NOTIFY, part, int32_t(owner->GetProxy()));
    message after = Msg(EM_LBUTTONUP, part);
    scene().PostMessage(notify);
    scene().PostMessage(after);
    scene().DispatchMessages();
    EXPECT_EQ(g_notes, std::vector<int>{3});
    EXPECT_EQ(GetDeferredLinkCount(), 0);

    // Delivered directly, outside the scene's loop.
    auto* direct = new GAME_OBJECT;
    ASSERT_TRUE(direct->LoadScript("selfdel.scv"));
    g_notes.clear();
    // The outermost script call ends inside Dispatch, so the deletion happens there without help
    // from the scene. Afterwards direct is a dangling pointer.
    Binding(direct)->Dispatch(Msg(EM_LBUTTONDOWN, direct));
    EXPECT_EQ(g_notes, (std::vector<int>{101, 1}));
    EXPECT_EQ(GetDeferredLinkCount(), 0);

    // Deleted, then failing: the failure still names the object.
    LogCapture log;
    auto* failing = new GAME_OBJECT;
    // The name has to be reported although the script deleted the object before the exception; the
    // postponed deletion keeps the object alive that long.
    failing->SetName("trapdoor");
    ASSERT_TRUE(failing->LoadScript("selfdel.scv"));
    message kill = Msg(EM_KILLFOCUS, failing);
    scene().PostMessage(kill);
    scene().DispatchMessages();
    EXPECT_TRUE(log.Has("ERROR: Exeption in script attached to the object: 'trapdoor'"));
    EXPECT_EQ(GetDeferredLinkCount(), 0);
}

// A failure ends the handler it happens in, and later messages still reach the same instance. Two
// kinds are covered: a C++ exception from a host function and a division by zero in the script
// itself.
TEST_F(ObjectScriptHost, AnExceptionInAHostFunctionIsContainedPerMessage) {
    Write("throws.scv", R"(
import void test_note(int);
import void test_throw();
void ON_LBUTTONDOWN() { test_note(1); test_throw(); test_note(99); }
void ON_LBUTTONUP() { test_note(2); }
int zero;
void ON_SETFOCUS() { test_note(5); zero = 1 / zero; test_note(6); }
export ON_LBUTTONDOWN; export ON_LBUTTONUP; export ON_SETFOCUS;
)");
    LogCapture log;
    auto* obj = new GAME_OBJECT;
    obj->SetName("lever");
    ASSERT_TRUE(obj->LoadScript("throws.scv"));
    scene().Add(obj, 1);
    message down = Msg(EM_LBUTTONDOWN, obj), up = Msg(EM_LBUTTONUP, obj);
    scene().PostMessage(down);
    scene().PostMessage(up);
    scene().PostMessage(down);
    // A run-time error of the script ends its call only.
    message focus = Msg(EM_SETFOCUS, obj);
    scene().PostMessage(focus);
    scene().PostMessage(up);
    scene().DispatchMessages();
    // Trace of the queue down, up, down, focus, up: 1, 2, 1, 5, 2. The notes 99 and 6 are absent
    // because their handlers stopped at the throw and at the division.
    EXPECT_EQ(g_notes, (std::vector<int>{1, 2, 1, 5, 2}));
    EXPECT_EQ(scErrorNo, 0); // the last call succeeded
    // Two lines for the two host exceptions; the division by zero does not add one of this form.
    EXPECT_EQ(log.Count("ERROR: Exeption in script attached to the object: 'lever'"), 2u);
    // The depth must return to 0 even when a call is left by an exception, or later calls would
    // count as nested ones.
    EXPECT_EQ(GetScriptCallDepth(), 0);
    EXPECT_NE(Binding(obj)->m_pInstance, nullptr);
}

// The new object is named after its script, has an EM_CREATE queued for it and is in no scene
// list, so the caller deletes it.
TEST_F(ObjectScriptHost, CreateGameObjectMakesANamedScriptedObjectOutsideTheLists) {
    Write("menu.scv", kNoteCreate);
    LogCapture log;
    GAME_OBJECT* menu = CreateGameObject(1, "menu.scv", vec3_t(0, 680, -90), vec3_t(1024, 768, 0));
    ASSERT_NE(menu, nullptr);
    EXPECT_STREQ(menu->GetName(), "menu");
    EXPECT_TRUE(log.Has("menu.scv ...COMPILED"));
    ASSERT_EQ(menu->m_nBoneCount, 1);
    const CWBone& bone = menu->m_pBones[0];
    EXPECT_EQ(Xyz(bone.position), Xyz(vec3_t(0, 680, -90)));
    // Center and box are half the given size: 1024 / 2 = 512 and 768 / 2 = 384. The position is
    // taken over unchanged.
    EXPECT_EQ(Xyz(bone.center), Xyz(vec3_t(512, 384, 0)));
    EXPECT_EQ(Xyz(bone.bbox), Xyz(vec3_t(512, 384, 0)));
    EXPECT_TRUE(menu->m_bSelectable);
    EXPECT_EQ(menu->m_bChanged, 1);
    ASSERT_EQ(scene().GetQueuedCount(), 1);
    const message& queued = scene().GetQueued(0).msg;
    EXPECT_EQ(queued.p_target, menu->GetProxy());
    EXPECT_EQ(queued.message_id, EM_CREATE);
    // Joining the fields with OR gives 0 only if each of them is 0.
    EXPECT_EQ(queued.lparam | queued.rparam | queued.i[0] | queued.targetname[0], 0);
    // Delivered by pointer although no list holds it.
    EXPECT_EQ(scene().FindObjectByName("menu"), nullptr);
    scene().DispatchMessages();
    EXPECT_EQ(g_notes, std::vector<int>{3});
    delete menu;

    struct Case {
        int bones;
        const char* script;
        const char* name;
    };
    // Names lose each lower-case ".scv", not just the last, so "a.scv.scvb.scv" becomes "ab". They
    // are cut to 31 characters, as the 40-digit row shows, and a null script gives an empty name.
    const Case cases[] = {
        {0, "menu.scv", "menu"},
        {3, "Menu.SCV", "Menu.SCV"}, // the extension goes only in lower case
        {1, "broken.scv", "broken"}, // no such script: the object lives without one
        {1, nullptr, ""},
        {1, "a.scv.scvb.scv", "ab"},
        {2, "0123456789012345678901234567890123456789", "0123456789012345678901234567890"},
    };
    for (const Case& c : cases) {
        GAME_OBJECT* o = CreateGameObject(c.bones, c.script, vec3_t(1, 2, 3), vec3_t(2, 4, 6));
        ASSERT_NE(o, nullptr) << c.name;
        EXPECT_STREQ(o->GetName(), c.name);
        EXPECT_EQ(o->m_nBoneCount, c.bones) << c.name;
        // The first bone is the root, with parent -1, and the others hang directly on it.
        for (int i = 1; i < o->m_nBoneCount; ++i)
            EXPECT_EQ(o->m_pBones[i].parent_bone_id, 0) << c.name;
        if (o->m_nBoneCount) {
            EXPECT_EQ(o->m_pBones[0].parent_bone_id, -1);
        }
        // The object's EM_CREATE is still queued here; its proxy no longer leads to an object when
        // TearDown dispatches the queue.
        delete o;
    }
    // One bone above the limit is refused with a null result.
    EXPECT_EQ(CreateGameObject(CWBoneObject::kMaxBones + 1, "menu.scv", vec3_t(), vec3_t()), nullptr);
}

// Here a script calls CreateGameObject with two structures passed by value. The script declares
// vec3_t itself, so its three floats must match the host's layout. Unlike the next test, this one
// does not call RegisterScriptApi.
TEST_F(ObjectScriptHost, CreateGameObjectIsBoundForScripts) {
    Write("menu.scv", kNoteCreate);
    Write("maker.scv", R"(
struct vec3_t { float x; float y; float z; };
import int CreateGameObject(int bonecount, char* scriptname, vec3_t pos, vec3_t size);
int made; export made;
void ON_CREATE() {
    vec3_t p; vec3_t s;
    p.x = 1; p.y = 2; p.z = 3;
    s.x = 4; s.y = 6; s.z = 8;
    made = CreateGameObject(2, "menu.scv", p, s);
}
export ON_CREATE;
)");
    GAME_OBJECT maker;
    ASSERT_TRUE(maker.LoadScript("maker.scv"));
    Binding(&maker)->Dispatch(Msg(EM_CREATE, &maker));
    // The script receives the new object as an integer proxy, which is turned back into a pointer
    // for the GAME_OBJECT class.
    auto* made = static_cast<GAME_OBJECT*>(
        scproxyGet(Global<uint32_t>(&maker, "made"), scProxyTraits<GAME_OBJECT>::Class()));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetName(), "menu");
    ASSERT_EQ(made->m_nBoneCount, 2);
    EXPECT_EQ(Xyz(made->m_pBones[0].position), Xyz(vec3_t(1, 2, 3)));
    EXPECT_EQ(Xyz(made->m_pBones[0].center), Xyz(vec3_t(2, 3, 4)));
    scene().DispatchMessages();
    EXPECT_EQ(g_notes, std::vector<int>{3});
    delete made;
}

// Scripts as the game writes them, on the game's own headers.
TEST_F(ObjectScriptHost, ScriptsOnTheGameHeadersReachTheirObjectAndTheScene) {
    RegisterScriptApi();
    InstallObjectScripts(*m_pFactories); // after the registration, as at start-up
    Write("menu.scv", kNoteCreate);
    // self and scene are not declared in this source; they come from the include, where self is
    // usable as an object with methods.
    Write("lever.scv", R"(
#include scener
GAME_OBJECT* made;
export made;
void ON_CREATE() {
    vec3_t p;
    p.Assign(5, 6, 7);
    self->SetBonePosition(0, p);
}
void ON_LBUTTONDOWN() { scene.SetCursorType(CUR_USE); }
void ON_NOTIFY(int n) {
    vec3_t a; vec3_t b;
    a.Assign(0, 0, 0);
    b.Assign(10, 20, 30);
    made = CreateGameObject(n, "menu.scv", a, b);
}
export ON_CREATE; export ON_LBUTTONDOWN; export ON_NOTIFY;
)");
    GAME_OBJECT lever;
    // ON_CREATE sets the position of bone 0, so that bone has to exist beforehand.
    lever.SetBoneCount(1);
    ASSERT_TRUE(lever.LoadScript("lever.scv")) << scErrorMsg;
    Binding(&lever)->Dispatch(Msg(EM_CREATE, &lever));
    EXPECT_EQ(Xyz(lever.m_pBones[0].position), Xyz(vec3_t(5, 6, 7)));
    // Starts from another cursor so that CUR_USE can only be the script's doing.
    scene().SetCursorType(CUR_ARROW);
    Binding(&lever)->Dispatch(Msg(EM_LBUTTONDOWN, &lever));
    EXPECT_EQ(scene().GetCursorType(), CUR_USE);
    // The 2 arrives as n and becomes the bone count of the object the script makes; its size of
    // 10, 20, 30 gives a box of 5, 10, 15.
    Binding(&lever)->Dispatch(Msg(EM_NOTIFY, &lever, 2));
    auto* made = static_cast<GAME_OBJECT*>(
        scproxyGet(Global<uint32_t>(&lever, "made"), scProxyTraits<GAME_OBJECT>::Class()));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_nBoneCount, 2);
    EXPECT_EQ(Xyz(made->m_pBones[0].bbox), Xyz(vec3_t(5, 10, 15)));
    delete made;
}

} // namespace
