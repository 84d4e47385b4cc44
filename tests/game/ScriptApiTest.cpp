/*
 * Checks the functions and variables the host offers to scripts, mostly by compiling small scripts
 * and calling their exports. Text goes through TestScript to a compiled instance; arguments travel
 * as 32-bit words, and results are compared with engine state read directly in C++. Some tests
 * parse the built-in headers instead and match them against the registered symbols. The camera,
 * scene, input cells and settings are shared by the whole suite, so tests that change them clean
 * up or restore what later tests rely on.
 */
#include "ScriptApi.h"

#include "AniLink.h"
#include "DirectInput.h"
#include "Engine.h"
#include "GameObject.h"
#include "KeyCodes.h"
#include "LightSource.h"
#include "LogCapture.h"
#include "Message.h"
#include "ParticleEmitter.h"
#include "QuestState.h"
#include "Scene.h"
#include "ScriptMemory.h"
#include "ScriptApiHeaders.h"
#include "AnimationHost.h"
#include "SkeletonAutoAnimation.h"
#include "Timer.h"
#include "Sound.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Registration and engine objects are made once for the suite and not once per test. An object a
// test adds to the scene therefore stays there until that test removes it.
class ScriptApiTest : public ::testing::Test {
  protected:
    // The renderer and the scene the script API acts on, fresh for the suite.
    static void SetUpTestSuite() {
        RegisterScriptApi();
        s_pCamera = std::make_unique<CAMERA>();
        s_pScene = std::make_unique<SCENE>();
    }
    // The scene goes while the caches it empties still exist.
    static void TearDownTestSuite() {
        s_pScene.reset();
        s_pCamera.reset();
    }
    // These pointers just control lifetime; the tests reach the engine through scene() and
    // camera(), as the script bindings' targets.
    static inline std::unique_ptr<CAMERA> s_pCamera;
    static inline std::unique_ptr<SCENE> s_pScene;
};

// A compiled script with its instance; exported functions are called by name.
struct TestScript {
    scScript* script = nullptr;
    scInstance* instance = nullptr;

    explicit TestScript(const std::string& text) {
        script = scCompile_Text(text.c_str());
        // A failed compile leaves both pointers null, and a failed link leaves the instance null
        // with the reason in scErrorMsg. Tests assert on instance before using Call, which needs a
        // live one.
        if (script) instance = scCreate_Instance(script);
    }
    ~TestScript() {
        // The instance goes before the script it was created from.
        if (instance) scFree_Instance(instance);
        if (script) scFree_Script(script);
    }
    // Copying is barred because two copies would free the same script and instance twice.
    TestScript(const TestScript&) = delete;
    TestScript& operator=(const TestScript&) = delete;

    // Arguments are raw 32-bit words: integers directly, object handles as proxies, floats by bit
    // pattern. The function must be exported by the script, or the symbol lookup gives a negative
    // handle.
    int Call(const char* name, std::initializer_list<uint32_t> args = {}) {
        int handle = scGet_Symbol(instance, name);
        EXPECT_GE(handle, 0) << name;
        // scErrorNo is shared state, so it is cleared first to keep an earlier failure from being
        // blamed on this call. A binding that merely logs a refusal leaves it at zero and passes.
        scErrorNo = 0;
        int result = scCall_Instance(instance, handle, args);
        EXPECT_EQ(scErrorNo, 0) << name << ": " << scErrorMsg;
        return result;
    }
};

const std::string kIncludes = "#include scener\n#include input\n#include queststate\n";

// Every import a header declares, as the symbol name it resolves to (STRUCT.method inside a
// structure).
std::vector<std::string> HeaderImports(const char* text) {
    std::vector<std::string> names;
    std::istringstream in(text);
    std::string line, current;
    while (std::getline(in, line)) {
        // Indentation is dropped so that members inside a structure parse like top-level lines.
        // For a line of blanks the search gives npos, and the whole line is erased.
        line.erase(0, line.find_first_not_of(' '));
        if (line.rfind("struct ", 0) == 0 && line.back() == '{') {
            // Takes the word after "struct ", up to the next space. "struct SOUND {" sets current
            // to "SOUND", and an import of Play inside it is then recorded as "SOUND.Play".
            current = line.substr(7, line.find(' ', 7) - 7);
        } else if (line == "};") {
            current.clear();
        } else if (line.rfind("import ", 0) == 0) {
            // The bracket is looked for first because a parameter list may itself contain '[' or
            // ';'-like noise; variables, which have none, end at '[' or ';'. The name then starts
            // after the last space, '*' or '&', so "*FindObjectByName(" loses its star.
            size_t end = line.find('(');
            if (end == std::string::npos) end = line.find_first_of("[;");
            size_t begin = line.find_last_of(" *&", end - 1) + 1;
            std::string name = line.substr(begin, end - begin);
            names.push_back(current.empty() ? name : current + "." + name);
        }
    }
    return names;
}

std::vector<std::pair<std::string, std::string>> HeaderDefines(const char* text) {
    std::vector<std::pair<std::string, std::string>> defines;
    std::istringstream in(text);
    std::string directive, name, value;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        // Three words are required, so an include guard, which has no value, is skipped. Further
        // words on the line are ignored.
        if (words >> directive >> name >> value && directive == "#define") defines.emplace_back(name, value);
    }
    return defines;
}

TEST_F(ScriptApiTest, RegistersTheHostSymbolsOnceEachInTheirOrder) {
    auto symbols = ScriptApiSymbols();
    // The table's 133 entries are 88 structure members and 45 free names. Eleven of the free names
    // are variables, listed below, which leaves 34 free functions.
    ASSERT_EQ(symbols.size(), 133u);
    int members = 0;
    std::set<std::string> seen;
    const auto& externals = sciState().externals;
    const std::set<std::string> variables = {"queststate", "scene",         "camera",     "keys",
                                             "mousex",     "mousey",        "rbutton",    "lbutton",
                                             "mbutton",    "enableshadows", "musicvolume"};
    for (const CWScriptApiSymbol& s : symbols) {
        std::string name = s.name;
        members += s.member;
        // The member flag and the dot in the name must agree, since the dotted form is what an
        // import inside a structure resolves to.
        EXPECT_EQ(s.member, name.find('.') != std::string::npos) << name;
        EXPECT_TRUE(seen.insert(name).second) << name << " twice";
        auto it = externals.find(name);
        ASSERT_NE(it, externals.end()) << name;
        EXPECT_EQ(it->second.function, !variables.count(name)) << name;
        EXPECT_NE(it->second.value, 0u) << name;
    }
    EXPECT_EQ(members, 88);
    EXPECT_EQ(int(symbols.size()) - members, 45);
    // Spot checks at the start, at index 9 and at the end pin the registration order without
    // repeating the whole list.
    EXPECT_STREQ(symbols.front().name, "queststate");
    EXPECT_STREQ(symbols[9].name, "srand");
    EXPECT_STREQ(symbols.back().name, "GetSettings");
    // The script variable is bound to the record itself, so its value is that record's
    // script-space address and not a copy.
    EXPECT_EQ(externals.at("queststate").value, queststateAddress());
}

TEST_F(ScriptApiTest, EveryImportOfTheHeadersHasARecordAndOnlySrandIsUndeclared) {
    // CloseApp and ShellExecute are declared in a header but are bound separately from the main
    // table, so they need records before the declarations are checked.
    RegisterShellFunctions([] {}, [](const char*) {});
    std::set<std::string> declared;
    for (const char* text : {kScenerHeader, kInputHeader, kQuestStateHeader})
        for (const std::string& name : HeaderImports(text))
            EXPECT_TRUE(declared.insert(name).second) << name << " declared twice";
    EXPECT_EQ(declared.size(), 134u); // 133 without srand, plus CloseApp and ShellExecute
    for (const std::string& name : declared)
        EXPECT_TRUE(sciState().externals.count(name)) << name << " has no record";
    // The reverse direction: an entry no header mentions would be out of reach for scripts that
    // rely on the headers. srand is the accepted exception.
    for (const CWScriptApiSymbol& s : ScriptApiSymbols())
        EXPECT_EQ(declared.count(s.name), std::string(s.name) == "srand" ? 0u : 1u) << s.name;
    for (const char* header : {"scener", "input", "queststate"})
        EXPECT_NE(scGet_Internal_Header(header), nullptr) << header;
}

// Scripts and engine share these structures in memory, so sizes and offsets computed by the script
// compiler must equal the C++ ones. The scripts subtract addresses cast to int, which gives byte
// distances: transparency at 84 fills the last four of IFPlane's 88 bytes.
TEST_F(ScriptApiTest, HeadersCompileWithTheEngineLayouts) {
    TestScript s(kIncludes + "export sizes; export offsets; export questOffsets;\n"
                             "int sizes(int i) {\n"
                             "  if (i == 0) return sizeof(message);\n"
                             "  if (i == 1) return sizeof(IFPlane);\n"
                             "  if (i == 2) return sizeof(QUEST_STATE);\n"
                             "  return sizeof(vec3_t);\n"
                             "}\n"
                             "message m;\n"
                             "IFPlane p;\n"
                             "int offsets(int i) {\n"
                             "  if (i == 0) return (int)&m.p_target - (int)&m;\n"
                             "  if (i == 1) return (int)&m.i[0] - (int)&m;\n"
                             "  if (i == 2) return (int)&p.texture_id - (int)&p;\n"
                             "  return (int)&p.transparency - (int)&p;\n"
                             "}\n"
                             "int questOffsets(int i) {\n"
                             "  if (i == 0) return (int)&queststate.time - (int)&queststate;\n"
                             "  if (i == 1) return (int)&queststate.hero_rotation - (int)&queststate;\n"
                             "  if (i == 2) return (int)&queststate.item_mobile - (int)&queststate;\n"
                             "  return (int)&queststate.item_lamp - (int)&queststate;\n"
                             "}\n");
    ASSERT_NE(s.instance, nullptr) << scErrorMsg << "\n" << scErrorLine;
    EXPECT_EQ(s.Call("sizes", {0}), 72);
    EXPECT_EQ(s.Call("sizes", {1}), 88);
    EXPECT_EQ(s.Call("sizes", {2}), int(kQuestStateSize));
    EXPECT_EQ(s.Call("sizes", {3}), 12);
    EXPECT_EQ(s.Call("offsets", {0}), 32);
    EXPECT_EQ(s.Call("offsets", {1}), 48);
    EXPECT_EQ(s.Call("offsets", {2}), 20);
    EXPECT_EQ(s.Call("offsets", {3}), 84);
    EXPECT_EQ(s.Call("questOffsets", {0}), int(offsetof(QUEST_STATE, time)));
    EXPECT_EQ(s.Call("questOffsets", {1}), int(offsetof(QUEST_STATE, hero_rotation)));
    EXPECT_EQ(s.Call("questOffsets", {2}), int(offsetof(QUEST_STATE, item_mobile)));
    EXPECT_EQ(s.Call("questOffsets", {3}), int(offsetof(QUEST_STATE, item_lamp)));

    // Each header on its own compiles too.
    for (const char* header : {"scener", "input", "queststate"}) {
        TestScript alone(std::string("#include ") + header + "\nint f() { return 1; }\n");
        EXPECT_NE(alone.instance, nullptr) << header << ": " << scErrorMsg;
    }
}

TEST_F(ScriptApiTest, KeyCodesAreTheInputLayersScanCodes) {
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& d : HeaderDefines(kInputHeader))
        if (d.first.rfind("DIK_", 0) == 0) keys.push_back(d);
    // The count must be asserted before the script is built, because the generated array has a
    // fixed length of 123.
    ASSERT_EQ(keys.size(), 123u);
    EXPECT_EQ(keys.front().first, "DIK_ESCAPE");
    EXPECT_EQ(keys.back().first, "DIK_SLEEP");
    // The script reads every constant back, so the header's values are what scripts compare with.
    std::string text = "#include input\nexport key;\nint values[123] = {";
    for (size_t i = 0; i < keys.size(); ++i)
        text += (i ? ", " : "") + keys[i].first;
    text += "};\nint key(int i) { return values[i]; }\n";
    TestScript s(text);
    ASSERT_NE(s.instance, nullptr) << scErrorMsg;
    int previous = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        int value = s.Call("key", {uint32_t(i)});
        EXPECT_EQ(value, DikFromName(keys[i].first.c_str())) << keys[i].first;
        // Starting from 0 and demanding a rise at every step rules out zero codes and duplicates
        // as well as a wrong order.
        EXPECT_GT(value, previous) << keys[i].first << " out of order";
        previous = value;
    }
    // Tests the lookup against a fixed number, independently of the header text.
    EXPECT_EQ(DikFromName("DIK_NUMPADENTER"), 0x9C);
}

TEST_F(ScriptApiTest, ConstantsMatchTheEngine) {
    struct Case {
        const char* name;
        int value;
    };
    const Case cases[] = {
        {"EM_COLLISION", EM_COLLISION},
        {"EM_MOUSEOVER", EM_MOUSEOVER},
        {"EM_CREATE", EM_CREATE},
        {"EM_DESTROY", EM_DESTROY},
        {"EM_TIME", EM_TIME},
        {"EM_LMOUSEDOWN", EM_LMOUSEDOWN},
        {"EM_RESUME", EM_RESUME},
        {"EM_LBUTTONDOWN", EM_LBUTTONDOWN},
        {"EM_LBUTTONUP", EM_LBUTTONUP},
        {"EM_SETFOCUS", EM_SETFOCUS},
        {"EM_KILLFOCUS", EM_KILLFOCUS},
        {"EM_NOTIFY", EM_NOTIFY},
        {"SET_DIFFUSE_VALUE", 500},
        {"SET_AMBIENT_VALUE", 501},
        {"SET_SPECULAR_VALUE", 502},
        {"UNDEFINE_Z", -100000},
        {"IDLE", 0},
        {"WALK", 1},
        {"CUR_DISABLE", CUR_DISABLE},
        {"CUR_ARROW", CUR_ARROW},
        {"CUR_USE", CUR_USE},
        {"CUR_LOOK", CUR_LOOK},
        {"CUR_TAKE", CUR_TAKE},
        {"CUR_TALK", CUR_TALK},
        {"CUR_NEW_LOC", CUR_NEW_LOC},
        {"CUR_WALK", CUR_WALK},
        {"CUR_RED_ARROW", CUR_RED_ARROW},
        {"QUEST_NOT_GET", QUEST_NOT_GET},
        {"QUEST_GET", QUEST_GET},
        {"QUEST_DONE", QUEST_DONE},
    };
    std::string text = kIncludes + "export value;\nint value(int i) {\n";
    // Generates one branch per case, so value(i) returns the constant as the script sees it. A
    // name missing from the headers makes the compile fail, which shows as a null instance.
    for (size_t i = 0; i < std::size(cases); ++i)
        text += "  if (i == " + std::to_string(i) + ") return " + cases[i].name + ";\n";
    text += "  return 0;\n}\n";
    TestScript s(text);
    ASSERT_NE(s.instance, nullptr) << scErrorMsg;
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(s.Call("value", {uint32_t(i)}), cases[i].value) << cases[i].name;
    // The table above has 27 names besides the three QUEST_ ones, so a define added to this header
    // fails here until it gets a case.
    EXPECT_EQ(HeaderDefines(kScenerHeader).size(), 27u); // the include guard has no value
}

TEST_F(ScriptApiTest, ScriptCallsReachSceneObjectsAndTheirBones) {
    auto* obj = new GAME_OBJECT;
    obj->SetName("crate");
    ASSERT_TRUE(obj->SetBoneCount(2));
    // Cleared so that the 1 checked after the move can be put down to the script's
    // SetBonePosition.
    obj->m_bChanged = 0;
    scene().Add(obj, 1);

    TestScript s(kIncludes +
                 "export find; export move; export bad; export box; export missing;\n"
                 "int find() { return (int)scene.FindObjectByName(\"crate\"); }\n"
                 "int missing() { return (int)scene.FindObjectByName((char*)0) + "
                 "(int)scene.FindObjectByName(\"Crate\"); }\n"
                 "int move() {\n"
                 "  GAME_OBJECT* o = scene.FindObjectByName(\"crate\");\n"
                 "  vec3_t v; v.Assign(1.5, 2, -3);\n"
                 "  if (!o->SetBonePosition(1, v)) return -1;\n"
                 "  vec3_t w;\n"
                 "  if (!o->GetBonePosition(1, w)) return -2;\n"
                 "  return (int)(w.x * 100) + (int)(w.y * 10) + (int)w.z + (int)(v.Len() * 1000) * 1000;\n"
                 "}\n"
                 "int bad() { vec3_t v; return self->SetBonePosition(2, v) + "
                 "scene.FindObjectByName(\"crate\")->SetBonePosition(-1, v); }\n"
                 "int box() {\n"
                 "  GAME_OBJECT* o = scene.FindObjectByName(\"crate\");\n"
                 "  vec3_t b; b.Assign(1, 2, 3);\n"
                 "  o->SetBoneBBox(0, 2.5, b);\n"
                 "  double r; vec3_t c;\n"
                 "  if (!o->GetBoneBBox(0, r, c)) return -1;\n"
                 "  return (int)(r * 10) * 1000 + (int)(c.x + c.y * 10 + c.z * 100);\n"
                 "}\n");
    ASSERT_NE(s.instance, nullptr) << scErrorMsg;
    // Scripts hold a 32-bit proxy and not the C++ pointer, so the handle is compared with
    // GetProxy().
    EXPECT_EQ(uint32_t(s.Call("find")), obj->GetProxy());
    // Both lookups give 0: the null name does not crash, and "Crate" does not match "crate", so
    // object names are case-sensitive.
    EXPECT_EQ(s.Call("missing"), 0);
    // 150 + 20 - 3 and |(1.5, 2, -3)| = 3.905
    EXPECT_EQ(s.Call("move"), 3905 * 1000 + 167);
    EXPECT_FLOAT_EQ(obj->m_pBones[1].position.x, 1.5f);
    EXPECT_FLOAT_EQ(obj->m_pBones[1].position.z, -3.0f);
    EXPECT_EQ(obj->m_bChanged, 1);
    {
        LogCapture log;
        // self is null here: the call does nothing and only logs.
        EXPECT_EQ(s.Call("bad"), 0);
        EXPECT_TRUE(log.HasSubstring("GAME_OBJECT.SetBonePosition"));
    }
    // The radius 2.5 gives 25 * 1000, and the box (1, 2, 3) gives 1 + 20 + 300 = 321. The digits
    // keep the parts apart, so swapped axes would change the result.
    EXPECT_EQ(s.Call("box"), 25 * 1000 + 321);
    EXPECT_FLOAT_EQ(obj->m_pBones[0].radius, 2.5f);
    delete obj;
    // Deleting the object also takes it out of the scene's name lookup, so a script gets null and
    // not a stale handle.
    EXPECT_EQ(s.Call("find"), 0);
}

TEST_F(ScriptApiTest, ScriptsSetLightColoursAndResetEmitters) {
    auto* obj = new GAME_OBJECT;
    obj->SetName("lamp");
    ASSERT_TRUE(obj->SetBoneCount(1));
    auto* light = new CWLightSource(nullptr);
    obj->Attach(light);
    // A script colour has three components. The fourth is set to a value of its own to show that
    // SetParam leaves it alone.
    light->diffuse[3] = 0.5f;
    auto* emitter = new CWParticleEmitter(nullptr);
    obj->Attach(emitter);
    emitter->lifetime = 300;
    emitter->SetParticleCount(2);
    // A last time of 900 stands for an emitter that has already run; Reset must bring it back to
    // 0. Particle 1 then dies at 300, the lifetime set above.
    emitter->m_nLastTime = 900;
    scene().Add(obj, 1);

    TestScript s(kIncludes + "export tint; export restart;\n"
                             "void tint() { vec3_t c; c.Assign(1, 0.5, 0.25); "
                             "scene.FindObjectByName(\"lamp\")->SetParam(SET_DIFFUSE_VALUE, c); }\n"
                             "void restart(PART_EMITTER* e) { e->Reset(); }\n");
    ASSERT_NE(s.instance, nullptr) << scErrorMsg;
    s.Call("tint");
    EXPECT_FLOAT_EQ(light->diffuse[0], 1);
    EXPECT_FLOAT_EQ(light->diffuse[2], 0.25f);
    EXPECT_FLOAT_EQ(light->diffuse[3], 0.5f);
    s.Call("restart", {emitter->GetProxy()});
    EXPECT_EQ(emitter->m_nLastTime, 0u);
    EXPECT_EQ(emitter->m_pParticles[1].m_nDeath, 300u);
    // A handle that is not an emitter does nothing.
    s.Call("restart", {obj->GetProxy()});
    scene().RemoveObject(obj);
}

TEST_F(ScriptApiTest, HostVariablesAreTheEngineCells) {
    QUEST_STATE& q = queststate();
    q.NewGame();
    // Saved because the record is global and the script is about to write to it; NewGame would not
    // put this field back.
    int32_t typepr = q.typepr;
    const CWInputCells& cells = GetInputCells();
    InitDirectInput();
    InputKey(0x39, true); // DIK_SPACE
    InputMouseMotion(5, -3);
    InputMouseButton(1, true);
    // The events above are seen by scripts after a poll, which publishes them to the shared cells.
    PollDirectInput();

    TestScript s(kIncludes +
                 "export quest; export input; export settings; export take;\n"
                 "int quest() { return queststate.item_mobile * 1000 + queststate.quest_find_boat; }\n"
                 "void take(int item) { queststate.typepr = item; }\n"
                 "int input() {\n"
                 "  return ((keys[DIK_SPACE] & 0x80) != 0) * 10000 + (keys[DIK_ESCAPE] != 0) * 1000\n"
                 "       + rbutton * 100 + lbutton * 10 + mbutton + (mousex - mousey) * 100000;\n"
                 "}\n"
                 "int settings() { return enableshadows * 1000 + musicvolume; }\n");
    ASSERT_NE(s.instance, nullptr) << scErrorMsg;
    // Reads two new-game defaults through the script: item_mobile 10 and quest_find_boat 100 make
    // 10100.
    EXPECT_EQ(s.Call("quest"), 10 * 1000 + 100);
    s.Call("take", {42});
    EXPECT_EQ(q.typepr, 42);
    q.typepr = typepr;
    // The motion (5, -3) gives 5 - (-3) = 8, so 800000; the space key adds 10000 and the right
    // button 100. The digits for escape, left and middle button stay zero, for a total of 810100.
    EXPECT_EQ(s.Call("input"), 8 * 100000 + 10000 + 100);
    EXPECT_EQ(cells.pKeys[0x39], 0x80);
    EXPECT_EQ(s.Call("settings"), 1100);
    *EnableShadowsCell() = 0;
    *MusicVolumeCell() = 35;
    // C++ has just changed the cells, and the same instance sees the new values at once, because
    // the variables are bound to memory and not copied. Shadows 0 and volume 35 give 35.
    EXPECT_EQ(s.Call("settings"), 35);
    *EnableShadowsCell() = 1;
    *MusicVolumeCell() = 100;
    // The reset is followed by a poll so that the cells scripts read are cleared as well, before
    // the input layer is released.
    InputReset();
    PollDirectInput();
    ReleaseDirectInput();
}

TEST_F(ScriptApiTest, UnbuiltFunctionsLogTheirNamesAndGiveZero) {
    TestScript s(kIncludes +
                 "export run; export walk; export host;\n"
                 "int run() {\n"
                 "  WriteLog(\"from the script\");\n"
                 "  return 0;\n"
                 "}\n"
                 "int walk() { vec3_t v; return (int)CreateGameObject(1, \"door.scv\", v, v); }\n"
                 "void host() { vec3_t v; GAME_OBJECT* o = 0; Dialog((char*)0); Comment(0); ToolTip(0);\n"
                 "  Voice1((char*)0); LookBrannoc(o, v); }\n");
    ASSERT_NE(s.instance, nullptr) << scErrorMsg;
    LogCapture log;
    EXPECT_EQ(s.Call("run"), 0);
    // The script's log function writes nothing.
    EXPECT_FALSE(log.HasSubstring("from the script"));
    log.Clear();
    // CreateGameObject is the registration's stub until the object scripts are installed.
    EXPECT_EQ(s.Call("walk"), 0);
    EXPECT_TRUE(log.Has("CreateGameObject"));
    // The game's own host functions are built: none of them is a stub any more.
    log.Clear();
    // A stub would log its own name, so a silent log shows that real functions ran. The null text
    // and null object also check that these calls put up with empty arguments.
    s.Call("host");
    for (const char* name : {"Dialog", "Comment", "ToolTip", "Voice1", "LookBrannoc"})
        EXPECT_FALSE(log.Has(name)) << name;
}

TEST_F(ScriptApiTest, WalkingCharacterMethodsActOnlyOnAWalkingCharacter) {
    auto* obj = new GAME_OBJECT;
    obj->SetName("hero");
    ASSERT_TRUE(obj->SetBoneCount(1));
    scene().Add(obj, 1);
    // The walker below is a controller attached to the object; the script reaches it through its
    // proxy in the same way as other controllers.
    CWAnimationHost host;
    CWBlendDiagnostics diagnostics;
    auto* walker = new CWSkeletonAutoAnimation(obj, host, diagnostics);
    obj->AttachAnimation(walker);
    TestScript s(kIncludes +
                 "export owner; export reset;\n"
                 "int owner(AUTO_ANIMATION* a) { return (int)a->GetOwner(); }\n"
                 "int reset(AUTO_ANIMATION* a) { vec3_t p; p.Assign(5, 6, 7); vec3_t r; r.Assign(0, 0, 30);\n"
                 "  a->ResetTo(p, r); return 1; }\n");
    ASSERT_NE(s.instance, nullptr) << scErrorMsg;
    // The owner comes back as a script handle, so it must equal the object's proxy.
    EXPECT_EQ(uint32_t(s.Call("owner", {walker->GetProxy()})), obj->GetProxy());
    // ResetTo returns nothing to the script, so the 1 says just that the script ran to its end.
    // The effect is checked on bone 0 and on the heading.
    EXPECT_EQ(s.Call("reset", {walker->GetProxy()}), 1);
    EXPECT_FLOAT_EQ(obj->GetBone(0)->position.y, 6);
    EXPECT_NEAR(walker->m_vCharHeading.z, 30, 1e-4);

    // Another controller (a timer) is refused: nothing happens to the object.
    const uint32_t timer = uint32_t(CWTimer::Create(obj, 100, 1));
    LogCapture log;
    EXPECT_EQ(s.Call("owner", {timer}), 0);
    // The script still ends normally with 1: a refused handle is logged and passed over, and does
    // not abort the script.
    EXPECT_EQ(s.Call("reset", {timer}), 1);
    EXPECT_FALSE(log.lines.empty());
    EXPECT_FLOAT_EQ(obj->GetBone(0)->position.y, 6);
    scene().RemoveObject(obj);
}

TEST_F(ScriptApiTest, TimersAndKeyframePlayersAreMadeForScripts) {
    auto* obj = new GAME_OBJECT;
    obj->SetName("prop");
    ASSERT_TRUE(obj->SetBoneCount(1));
    scene().Add(obj, 1);
    TestScript s(kIncludes +
                 "export timer; export player; export rate; export frames;\n"
                 "int timer(GAME_OBJECT* o) { return o->CreateTimer(100) + 0 * o->CreateTimer(50, -1); }\n"
                 "int player(GAME_OBJECT* o, char* name) { return (int)o->CreateSkeletonAnimation(name); }\n"
                 "int rate(SKEL_ANI* a) { a->SetFrameRate(20); return (int)(a->GetFrameRate() * 10); }\n"
                 "int frames(SKEL_ANI* a) { return (int)a->GetFrames() * 10 + a->GetHalf(); }\n");
    ASSERT_NE(s.instance, nullptr) << scErrorMsg;
    // The script makes two timers, but multiplying the second handle by 0 leaves the first as the
    // result. The first must be the head of the object's chain with the second linked behind it,
    // so new controllers do not displace older ones.
    const uint32_t handle = uint32_t(s.Call("timer", {obj->GetProxy()}));
    ASSERT_NE(obj->GetAniLink(), nullptr);
    EXPECT_EQ(handle, obj->GetAniLink()->GetProxy());
    EXPECT_NE(obj->GetAniLink()->m_pNext, nullptr);

    // A missing file gives null and nothing in the chain.
    {
        LogCapture log;
        // A script can follow only addresses in script space, so the name is copied there.
        // "missing.jxa" takes 11 characters plus the terminator, 12 of the 16 bytes.
        const uint32_t name = scspaceAlloc(16);
        std::memcpy(scspaceAt(name), "missing.jxa", 12);
        EXPECT_EQ(s.Call("player", {obj->GetProxy(), name}), 0);
        EXPECT_TRUE(log.Has("failed to open animation"));
        // The same call on a null object also gives null and no script error.
        EXPECT_EQ(s.Call("player", {0, name}), 0);
        scspaceFree(name);
    }

    // A SKEL_ANI method on a timer is refused by the binding: it logs and gives zero.
    LogCapture log;
    EXPECT_EQ(s.Call("rate", {handle}), 0);
    // Both getters give zero for the wrong kind of handle, so the combined result is 0 as well.
    EXPECT_EQ(s.Call("frames", {handle}), 0);
    EXPECT_FALSE(log.lines.empty());
    scene().RemoveObject(obj);
}

TEST_F(ScriptApiTest, SoundFunctionsAreNoLongerStubs) {
    // The sound system has to exist while the script runs, because the script's sound calls act on
    // it.
    CWSoundSystem sound(false);
    TestScript s(kIncludes + "export run;\n"
                             "int run() {\n"
                             "  SOUND* snd = CreateSound(\"door.wav\");\n"
                             "  snd->Play();\n"
                             "  STREAM* st = CreateStream(\"music.ogg\");\n"
                             "  st->Play();\n"
                             "  int v = GetMasterVolume();\n"
                             "  DeleteSound(snd);\n"
                             "  DeleteStream(st);\n"
                             "  return v;\n"
                             "}\n");
    ASSERT_NE(s.instance, nullptr) << scErrorMsg;
    LogCapture log;
    // The returned 100 is the master volume. Getting it also shows that playing and deleting what
    // CreateStream gave back for an unopened file does not stop the script.
    EXPECT_EQ(s.Call("run"), 100);
    for (const char* name : {"CreateSound", "SOUND.Play", "CreateStream", "STREAM.Play", "GetMasterVolume"})
        EXPECT_FALSE(log.Has(name)) << name;
    EXPECT_TRUE(log.Has("ERROR: Can't create stream with file 'music.ogg'"));
}

TEST_F(ScriptApiTest, ImportsOutsideTheHeaders) {
    // srand has a record although no header declares it.
    TestScript seeded("import void srand(int);\nimport int rand();\nexport draw;\n"
                      "int draw(int seed) { srand(seed); return rand() * 100000 + rand(); }\n");
    ASSERT_NE(seeded.instance, nullptr) << scErrorMsg;
    // The seed must fix the sequence exactly: 41 and then 18467, which makes 4118467. The
    // generator behind rand therefore cannot be swapped for the host C library's, whose sequence
    // is not fixed by the standard.
    EXPECT_EQ(seeded.Call("draw", {1}), 41 * 100000 + 18467);

    // A misspelt import compiles but gets no instance.
    scScript* script = scCompile_Text((kIncludes + "import void SetBonePositon(int);\n"
                                                   "int f() { SetBonePositon(1); return 0; }\n")
                                          .c_str());
    ASSERT_NE(script, nullptr) << scErrorMsg;
    // Imports are matched with the registered symbols when the instance is created, so a wrong
    // name shows up here and not at compile time.
    EXPECT_EQ(scCreate_Instance(script), nullptr);
    EXPECT_NE(std::strstr(scErrorMsg, "Unresolved reference to `SetBonePositon'"), nullptr) << scErrorMsg;
    // Freed by hand because TestScript is not used here; with no instance there is nothing else to
    // release.
    scFree_Script(script);
}

TEST_F(ScriptApiTest, SceneCameraAndLinkMethodsActOnTheEngine) {
    auto* obj = new GAME_OBJECT;
    obj->SetName("door");
    ASSERT_TRUE(obj->SetBoneCount(1));
    scene().Add(obj, 0);
    // Earlier messages may still be queued, so the test works from this count and reads its own
    // message at that index.
    int32_t queued = scene().GetQueuedCount();

    TestScript s(
        kIncludes +
        "export post; export links; export shadow; export fov; export cursor;\n"
        "int post() {\n"
        "  message m;\n"
        "  m.targetname[0] = 'd'; m.targetname[1] = 'o'; m.targetname[2] = 'o'; m.targetname[3] = 'r';\n"
        "  m.targetname[4] = 0;\n"
        "  m.p_target = 0; m.message_id = EM_NOTIFY; m.lparam = 7; m.rparam = 0;\n"
        "  scene.PostMessage(m);\n"
        "  return (int)m.p_target;\n"
        "}\n"
        "int links() {\n"
        "  LINK* l = (LINK*)scene.FindObjectByName(\"door\");\n"
        "  return l->GetObjectClass() * 100 + (l->GetChild() == 0) * 10 + (l->GetAniLink() == 0);\n"
        "}\n"
        "void shadow(float f) { camera.ShadowOffset(f); }\n"
        "int fov() { vec3_t p; vec3_t r; return (int)(camera.GetCamera(p, r) * 1000); }\n"
        "int cursor(int t) { scene.SetCursorType(t); return scene.GetCursorType(); }\n");
    ASSERT_NE(s.instance, nullptr) << scErrorMsg;
    // The name is resolved into the script's record, and a copy is queued.
    EXPECT_EQ(uint32_t(s.Call("post")), obj->GetProxy());
    ASSERT_EQ(scene().GetQueuedCount(), queued + 1);
    // The script's message was a local of a function that has returned, so the values read here
    // must come from the queue's own copy.
    const message& m = scene().GetQueued(queued).msg;
    EXPECT_EQ(m.message_id, EM_NOTIFY);
    EXPECT_EQ(m.lparam, 7);
    EXPECT_EQ(m.p_target, obj->GetProxy());

    // The 11 is 10 for having no child plus 1 for having no controller. The script casts a
    // GAME_OBJECT handle to LINK, so the link methods must accept a game object.
    EXPECT_EQ(s.Call("links"), OBJCLASS_GAME_OBJECT * 100 + 11);
    // Call passes words, so the float goes over as its bit pattern; a plain conversion of 0.25 to
    // an integer would arrive as 0.
    s.Call("shadow", {std::bit_cast<uint32_t>(0.25f)});
    EXPECT_FLOAT_EQ(camera().m_fShadowOffset, 0.25f);
    // Both sides scale by 1000 and truncate, so the same field of view gives the same integer.
    EXPECT_EQ(s.Call("fov"), int(camera().m_DrawCamera.m_fFov * 1000));
    // The cursor type belongs to the suite's shared scene and is put back below.
    int32_t type = scene().GetCursorType();
    EXPECT_EQ(s.Call("cursor", {CUR_TALK}), CUR_TALK);
    EXPECT_EQ(scene().m_nCursorType, CUR_TALK);
    scene().SetCursorType(type);
    scene().RemoveObject(obj);
}

// An instance resolves imports to addresses when it is created. If a second registration moved the
// cells, scripts already running would go on using the old ones. The volume of 60 differs from the
// usual 100, so a reset to the default would show too.
TEST_F(ScriptApiTest, RegisteringAgainKeepsTheCells) {
    const auto& externals = sciState().externals;
    uint32_t keys = externals.at("keys").value;
    uint32_t shadows = externals.at("enableshadows").value;
    *MusicVolumeCell() = 60;
    RegisterScriptApi();
    EXPECT_EQ(externals.at("keys").value, keys);
    EXPECT_EQ(externals.at("enableshadows").value, shadows);
    EXPECT_EQ(scspaceAddressOf(GetInputCells().pKeys), keys);
    EXPECT_EQ(*MusicVolumeCell(), 60);
    // An unchanged count shows that registering twice does not list symbols twice.
    EXPECT_EQ(ScriptApiSymbols().size(), 133u);
    *MusicVolumeCell() = 100;
}

// At file scope so that the callbacks below can reach it without capturing anything.
std::vector<std::string> g_shellCalls;

TEST_F(ScriptApiTest, ShellFunctionsAreBoundByTheEntry) {
    // Replaces whatever callbacks were bound before, so the test does not depend on which tests
    // ran earlier.
    RegisterShellFunctions([] { g_shellCalls.push_back("close"); },
                           [](const char* text) { g_shellCalls.push_back(std::string("open ") + text); });
    TestScript s(kIncludes + "export run;\nvoid run() { ShellExecute(\"www.example.org\"); "
                             "ShellExecute((char*)0); CloseApp(); }\n");
    ASSERT_NE(s.instance, nullptr) << scErrorMsg;
    g_shellCalls.clear();
    s.Call("run");
    // The three entries also fix the call order. The null text reaches the callback as an empty
    // string, so the callback can append it without a check of its own.
    EXPECT_EQ(g_shellCalls, (std::vector<std::string>{"open www.example.org", "open ", "close"}));
}

} // namespace
