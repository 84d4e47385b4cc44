/*
 * Checks bone objects from several sides: reading them from XML, writing them back byte for byte,
 * computing matrices, editing single bones, cloning and loading scripts. Most input is either
 * markup passed through Read or bones filled in by hand, and the results are read from the
 * object's fields and from lines held by a LogCapture. Test controllers and a test script are
 * registered in a CWElementFactories and leave their traces in g_made and FakeScript::s_events,
 * which have to be emptied before a test counts on them. The matrix stack is shared as well, so
 * tests that call Update reset it first.
 */
#include "AniLink.h"
#include "ElementFactories.h"
#include "GameObject.h"
#include "LogCapture.h"
#include "MatrixStack.h"
#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// An eps of 0 demands exact equality and is used for values that are merely stored or copied. The
// default leaves room for rounding in values that went through a matrix.
void ExpectVec(const vec3_t& v, float x, float y, float z, float eps = 1e-5f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// Controllers the scene-file reader makes through the installed factory.
std::vector<std::string> g_made;

// Writes itself as one empty element ending in LF CR, the same line end the object writer uses, so
// its text can be spliced into the expected output unchanged.
struct ReadController : ANILINK {
    explicit ReadController(CWBoneObject* owner, std::string n) : ANILINK(owner), name(std::move(n)) {}
    CWString GetXML() override { return CWString(("<" + name + " />\n\r").c_str()); }
    std::string name;
};

// Returns null for a name it does not know and records accepted names alone, so g_made shows both
// which elements were taken and in what order.
ANILINK* MakeController(const CWXmlNode* element, CWBoneObject* owner) {
    std::string name = element->GetNodeName();
    if (name != "splineanimation" && name != "manual_control") return nullptr;
    g_made.push_back(name);
    return new ReadController(owner, name);
}

// A factory table of its own with the test controllers registered.
struct FactoryScope {
    // Clearing g_made here makes each scope start counting from nothing. The table is never passed
    // to the reader, so the scope has to be alive while Read runs.
    FactoryScope() {
        g_made.clear();
        factories.SetControllers(&MakeController);
    }
    CWElementFactories factories;
};

// The ASSERT leaves this helper and not the calling test, so after a parse error the test goes on
// with an object that was never filled. The document is destroyed on return, so later checks see
// what the object took over from it.
void Read(CWBoneObject& o, const char* text) {
    CWXmlDocument doc;
    ASSERT_TRUE(doc.Parse(text)) << doc.GetErrorMessage();
    o.ReadXML(doc.GetDocumentElement());
}

// A binding that records what the object asks of it.
struct FakeScript : IObjectScript {
    // Static because the script is made by the factory out of the test's reach; the test sets the
    // result here before it calls LoadScript.
    static inline bool s_bLoadOk = true;
    // Static so that the list outlives the script: the entry added by the destructor is read after
    // the object is gone.
    static inline std::vector<std::string> s_events;
    explicit FakeScript(GAME_OBJECT* o) : pObject(o) {}
    ~FakeScript() override {
        // The binding goes before the bones.
        s_events.push_back("free bones=" + std::to_string(pObject->m_nBoneCount));
    }
    bool Load(const CWString& name) override {
        s_events.push_back(std::string("load ") + name.c_str());
        return s_bLoadOk;
    }
    // Logs whether the handle matches the owner's proxy rather than the number itself, which keeps
    // the expected event list constant.
    void SetSelf(uint32_t proxy) override {
        s_events.push_back(proxy == pObject->GetProxy() ? "self" : "bad self");
    }
    void Dispatch(const message&) override {}
    GAME_OBJECT* pObject;
};

IObjectScript* MakeScript(GAME_OBJECT* o) {
    return new FakeScript(o);
}

} // namespace

TEST(CWBoneObject, ReaderPlacesBonesByIdAndFixesBadParents) {
    LogCapture log;
    FactoryScope factory;
    CWBoneObject o;
    // With bonecount 3 the valid ids are 0 to 2. Ids 3 and -1 fall outside, id 1 comes twice, bone
    // 2 names parent 7, and one child is no bone element at all.
    Read(o,
         "<position owner_bone_id=\"2\" bonecount=\"3\">"
         "<bones>"
         "<bone bone_id=\"1\" parent_bone_id=\"0\" radius=\"1.5\"><position x=\"1\" y=\"2\" z=\"3\"/></bone>"
         "<bone bone_id=\"3\"><position x=\"9\"/></bone>"
         "<bone bone_id=\"-1\"><position x=\"9\"/></bone>"
         "<bone bone_id=\"2\" parent_bone_id=\"7\"><position x=\"4\"/></bone>"
         "<bone bone_id=\"1\" parent_bone_id=\"0\"><position x=\"5\"/><scale x=\"2\" y=\"2\"/></bone>"
         "<other bone_id=\"0\"/>"
         "</bones>"
         "<animations><splineanimation/><unknown/><manual_control/></animations>"
         "</position>");
    EXPECT_EQ(o.nptr, 2);
    ASSERT_EQ(o.m_nBoneCount, 3);
    // Bone 0: never named, all defaults.
    const CWBone& b0 = o.m_pBones[0];
    ExpectVec(b0.position, 0, 0, 0, 0);
    ExpectVec(b0.scale, 1, 1, 1, 0);
    EXPECT_EQ(b0.parent_bone_id, -1);
    EXPECT_EQ(b0.radius, 0);
    // Bone 1: the later element wins.
    ExpectVec(o.m_pBones[1].position, 5, 0, 0, 0);
    // The scale element gives x and y but no z, and the missing component reads as 0. The default
    // of 1 applies where the whole element is absent, as for bone 0.
    ExpectVec(o.m_pBones[1].scale, 2, 2, 0, 0);
    // The second element replaces the bone as a whole: the radius of 1.5 from the first one is
    // gone although the second names no radius.
    EXPECT_EQ(o.m_pBones[1].radius, 0);
    // Bone 2: a parent that does not exist becomes none.
    ExpectVec(o.m_pBones[2].position, 4, 0, 0, 0);
    EXPECT_EQ(o.m_pBones[2].parent_bone_id, -1);
    EXPECT_TRUE(log.Has("Bone 2: parent bone 7 does not exist, the bone has no parent"));
    EXPECT_EQ(log.lines.front(), "Start reading bones list");
    EXPECT_EQ(log.lines.back(), "Reading bones done");
    // Controllers in document order, appended to the chain with the object as owner.
    EXPECT_EQ(g_made, (std::vector<std::string>{"splineanimation", "manual_control"}));
    // The factory returned null for the unknown element, which must neither end the reading nor
    // leave a gap: the chain holds exactly the two accepted controllers.
    ASSERT_NE(o.gptr, nullptr);
    EXPECT_EQ(static_cast<ReadController*>(o.gptr)->name, "splineanimation");
    EXPECT_EQ(o.gptr->m_pOwner, &o);
    ASSERT_NE(o.gptr->m_pNext, nullptr);
    EXPECT_EQ(o.gptr->m_pNext->m_pNext, nullptr);
}

// Zero, negative, absent and far too large counts all end the same way. The controllers depend on
// the bones: the animations element is present in each case, yet the factory is not asked for a
// controller it would accept.
TEST(CWBoneObject, NoBoneCountMeansNoBonesAndNoControllers) {
    const char* cases[] = {
        ("<position bonecount=\"0\"><bones><bone/></bones><animations><manual_control/>"
         "</animations></position>"),
        "<position bonecount=\"-2\"><animations><manual_control/></animations></position>",
        "<position><animations><manual_control/></animations></position>",
        "<position bonecount=\"100000000\"><animations><manual_control/></animations></position>"};
    for (const char* text : cases) {
        LogCapture log;
        FactoryScope factory;
        CWBoneObject o;
        Read(o, text);
        EXPECT_EQ(o.m_nBoneCount, 0) << text;
        EXPECT_EQ(o.m_pBones, nullptr);
        EXPECT_EQ(o.gptr, nullptr);
        EXPECT_TRUE(g_made.empty());
        // Even when no bones are made, the closing log line is still written.
        EXPECT_TRUE(log.Has("Reading bones done"));
    }
    // The captures in the loop are gone by now, so the oversized count is read once more to check
    // that its message names the refused number.
    LogCapture log;
    CWBoneObject o;
    Read(o, "<position bonecount=\"100000000\"/>");
    EXPECT_TRUE(log.Has("Too many bones (100000000): the object gets none"));
}

TEST(CWBoneObject, WriterIsByteExactAndReadsBack) {
    FactoryScope factory;
    CWBoneObject o;
    o.nptr = 1;
    o.SetBoneCount(2);
    o.m_pBones[0].position = vec3_t(1, 2, 3);
    o.m_pBones[1].bone_id = 1;
    o.m_pBones[1].parent_bone_id = 0;
    o.m_pBones[1].radius = 0.5f;
    // The rotation is kept in a form with a w component and turned back into angles for writing,
    // so the 90.0000 expected below has made a round trip.
    o.m_pBones[1].SetRotationEuler(0, 0, 90);
    // Numbers have four decimals and lines end in LF CR, not CR LF. The y angle prints with a
    // minus sign even for a bone whose rotation was never set, and a byte-exact comparison has to
    // keep that sign.
    const std::string bone0 = "<bone bone_id=\"0\" parent_bone_id=\"-1\" radius=\"0.0000\" >\n\r"
                              "<position x=\"1.0000\" y=\"2.0000\" z=\"3.0000\" />\n\r"
                              "<center x=\"0.0000\" y=\"0.0000\" z=\"0.0000\" />\n\r"
                              "<bbox x=\"0.0000\" y=\"0.0000\" z=\"0.0000\" />\n\r"
                              "<rotation x=\"0.0000\" y=\"-0.0000\" z=\"0.0000\" />\n\r"
                              "<scale x=\"1.0000\" y=\"1.0000\" z=\"1.0000\" />\n\r"
                              "</bone>\n\r";
    const std::string bone1 = "<bone bone_id=\"1\" parent_bone_id=\"0\" radius=\"0.5000\" >\n\r"
                              "<position x=\"0.0000\" y=\"0.0000\" z=\"0.0000\" />\n\r"
                              "<center x=\"0.0000\" y=\"0.0000\" z=\"0.0000\" />\n\r"
                              "<bbox x=\"0.0000\" y=\"0.0000\" z=\"0.0000\" />\n\r"
                              "<rotation x=\"0.0000\" y=\"-0.0000\" z=\"90.0000\" />\n\r"
                              "<scale x=\"1.0000\" y=\"1.0000\" z=\"1.0000\" />\n\r"
                              "</bone>\n\r";
    // Without controllers the animations element is left out altogether instead of being written
    // empty.
    const std::string plain = "<position owner_bone_id=\"1\" bonecount=\"2\" >\n\r<bones>\n\r" + bone0 +
                              bone1 + "</bones>\n\r</position>\n\r";
    EXPECT_EQ(std::string(o.GetXML()), plain);

    // With controllers only the first one writes itself.
    o.AttachAnimation(new ReadController(nullptr, "splineanimation"));
    o.AttachAnimation(new ReadController(nullptr, "manual_control"));
    const std::string animated = "<position owner_bone_id=\"1\" bonecount=\"2\" >\n\r<bones>\n\r" + bone0 +
                                 bone1 +
                                 "</bones>\n\r<animations>\n\r<splineanimation />\n\r</animations>\n\r"
                                 "</position>\n\r";
    EXPECT_EQ(std::string(o.GetXML()), animated);

    // The text names one controller, so the second object gets one where the first has two, and
    // still writes the same text. The factory scope above is needed here, since the reader has to
    // make that controller.
    CWBoneObject again;
    Read(again, animated.c_str());
    EXPECT_EQ(std::string(again.GetXML()), animated);
}

TEST(CWBoneObject, UpdateComputesMatricesDepthAndRunsTheChain) {
    // Starts from a stack of one matrix, whatever earlier tests left on it; the depth check at the
    // end counts on this.
    MatrixStack().Reset();
    MatrixStack().Translate(0, 0, -20); // the camera
    GAME_OBJECT owner;
    owner.SetBoneCount(2);
    owner.m_pBones[0].position = vec3_t(1, 0, 0);
    // The centre is moved in z so that the depth can be told apart: measured at the bone's
    // position it would be 20, at its centre it is 18.
    owner.m_pBones[0].center = vec3_t(0, 0, 2);
    // Bone 1 inherits bone 0's offset: (1, 0, 0) plus (0, 3, 0) puts it at (1, 3, 0), or (1, 3,
    // -20) seen from the camera.
    owner.m_pBones[1].parent_bone_id = 0;
    owner.m_pBones[1].position = vec3_t(0, 3, 0);
    GAME_OBJECT* child = new GAME_OBJECT;
    child->SetBoneCount(1);
    child->m_pBones[0].position = vec3_t(0, 0, 1);
    // For an attached object nptr is the index of the owner's bone it hangs on.
    child->nptr = 1;
    owner.Attach(child);
    GAME_OBJECT* stray = new GAME_OBJECT; // hangs on a bone the owner lacks
    stray->SetBoneCount(1);
    stray->nptr = 5;
    owner.Attach(stray);
    // The bones were filled in directly, without a setter, and the object still counts as changed,
    // so the first Update has work to do.
    EXPECT_EQ(owner.m_bChanged, 1);
    // One call on the owner is enough: the attached objects are updated from it and are not called
    // by the test.
    owner.Update(0);
    EXPECT_EQ(owner.m_bChanged, 0);
    EXPECT_EQ(child->m_bChanged, 0);
    EXPECT_NEAR(owner.m_fDepth, 18, 1e-5f); // |(-20) + 2|
    // The child starts from its owner's bone 1 model-view: (1, 3, -20), plus its own (0, 0, 1).
    const float* mv = child->m_pBones[0].m_mModelView.m;
    ExpectVec(vec3_t(mv[12], mv[13], mv[14]), 1, 3, -19);
    // World matrices stay in the owner's bone space; the stray keeps the current matrix.
    ExpectVec(vec3_t(child->m_pBones[0].m_mWorld.m[12], 0, child->m_pBones[0].m_mWorld.m[14]), 0, 0, 1);
    // The stray's bone sits at its own origin, so -20 is the camera's translation with nothing
    // added.
    EXPECT_EQ(stray->m_pBones[0].m_mModelView.m[14], -20);
    // The stack is back where it was.
    EXPECT_EQ(MatrixStack().Depth(), 1);
    EXPECT_EQ(MatrixStack().Top()[14], -20);
    // Takes the camera translation off the shared stack so that it does not leak into later tests.
    MatrixStack().Reset();
}

TEST(GAME_OBJECT, BoneMethodsRefuseBadIndices) {
    GAME_OBJECT o;
    o.SetBoneCount(2);
    // The flag starts out set, so it is cleared here; finding it still 0 at the end shows that a
    // refused call does not mark the object.
    o.m_bChanged = 0;
    const CWBone before = o.m_pBones[1];
    // One below the range, the first index past the end, and one far beyond it.
    for (int32_t bad : {-1, 2, 1000000}) {
        // The sevens are markers: a getter that refuses has to leave its output arguments as they
        // were.
        vec3_t v(7, 7, 7);
        double r = 7;
        EXPECT_FALSE(o.SetBonePosition(bad, vec3_t(1, 1, 1)));
        EXPECT_FALSE(o.SetBoneRotation(bad, vec3_t(1, 1, 1)));
        EXPECT_FALSE(o.SetBoneScale(bad, vec3_t(1, 1, 1)));
        EXPECT_FALSE(o.SetBoneCenter(bad, vec3_t(1, 1, 1)));
        EXPECT_FALSE(o.SetBoneBBox(bad, 1, vec3_t(1, 1, 1)));
        // No result is checked for this call, so its refusal shows only in the bones and the flag
        // examined after the loop.
        o.MoveBoneLocal(bad, vec3_t(1, 1, 1));
        EXPECT_FALSE(o.GetBonePosition(bad, v));
        EXPECT_FALSE(o.GetBoneRotation(bad, v));
        EXPECT_FALSE(o.GetBoneBBox(bad, r, v));
        ExpectVec(v, 7, 7, 7, 0);
        EXPECT_EQ(r, 7);
    }
    EXPECT_EQ(o.m_bChanged, 0);
    for (int i = 0; i < 2; ++i) {
        ExpectVec(o.m_pBones[i].position, 0, 0, 0, 0);
        ExpectVec(o.m_pBones[i].scale, 1, 1, 1, 0);
        ExpectVec(o.m_pBones[i].center, 0, 0, 0, 0);
        // A w of 0 is what a bone has before a rotation is set, so this catches a rotation that
        // slipped through.
        EXPECT_EQ(o.m_pBones[i].rotation.w, 0);
    }
    EXPECT_EQ(before.position.x, o.m_pBones[1].position.x);
    // Without bones even index 0 is out of range.
    GAME_OBJECT none; // no bones at all
    EXPECT_FALSE(none.SetBonePosition(0, vec3_t()));
}

TEST(GAME_OBJECT, BoneSettersAndGetters) {
    GAME_OBJECT o;
    o.SetBoneCount(1);
    // These three setters share a signature and store the vector unchanged, so one loop over
    // member pointers covers them. Rotation and bounding box are tested apart, because one
    // converts its value and the other takes an extra argument.
    struct Setter {
        bool (GAME_OBJECT::*set)(int32_t, vec3_t);
        vec3_t CWBone::*field;
    } setters[] = {{&GAME_OBJECT::SetBonePosition, &CWBone::position},
                   {&GAME_OBJECT::SetBoneScale, &CWBone::scale},
                   {&GAME_OBJECT::SetBoneCenter, &CWBone::center}};
    for (const Setter& s : setters) {
        // Cleared on each pass so that the 1 seen afterwards comes from this setter and not from
        // the one before.
        o.m_bChanged = 0;
        EXPECT_TRUE((o.*s.set)(0, vec3_t(1, 2, 3)));
        EXPECT_EQ(o.m_bChanged, 1);
        ExpectVec(o.m_pBones[0].*s.field, 1, 2, 3, 0);
    }
    vec3_t v;
    EXPECT_TRUE(o.GetBonePosition(0, v));
    ExpectVec(v, 1, 2, 3, 0);
    o.m_bChanged = 0;
    EXPECT_TRUE(o.SetBoneRotation(0, vec3_t(10, 20, 30)));
    EXPECT_EQ(o.m_bChanged, 1);
    EXPECT_TRUE(o.GetBoneRotation(0, v));
    // The angles do not come back bit for bit after the conversion, hence a tolerance much wider
    // than the default.
    ExpectVec(v, 10, 20, 30, 2e-3f);

    o.m_bChanged = 0;
    EXPECT_TRUE(o.SetBoneBBox(0, 2.5, vec3_t(1, 2, 3)));
    double r = 0;
    EXPECT_TRUE(o.GetBoneBBox(0, r, v));
    EXPECT_EQ(r, 2.5);
    ExpectVec(v, 1, 2, 3, 0);
    // 2.5 is exact as a float, so it could not show a loss of precision; 0.1 is not, and comes
    // back slightly different from the double passed in.
    EXPECT_TRUE(o.SetBoneBBox(0, 0.1, vec3_t()));
    EXPECT_TRUE(o.GetBoneBBox(0, r, v));
    EXPECT_EQ(r, double(0.1f)); // kept as a float
    // Neither box call set the flag that was cleared above: unlike position, scale, centre and
    // rotation, a new box does not mark the object as changed.
    EXPECT_EQ(o.m_bChanged, 0);

    EXPECT_FALSE(o.m_bSelectable);
    o.Selectable(true);
    EXPECT_TRUE(o.m_bSelectable);
}

TEST(GAME_OBJECT, MoveBoneLocalFollowsTheLastWorldMatrix) {
    MatrixStack().Reset();
    GAME_OBJECT o;
    o.SetBoneCount(1);
    o.m_pBones[0].position = vec3_t(1, 1, 1);
    o.SetBoneRotation(0, vec3_t(0, 0, 90));
    o.SetBoneScale(0, vec3_t(3, 3, 3)); // the scale changes the direction's length only
    // Has to come before the move, which takes its direction from the world matrix built here and
    // not from the bone's rotation.
    o.Update(0);
    o.MoveBoneLocal(0, vec3_t(2, 0, 0));
    // A quarter turn about z takes local (2, 0, 0) to (0, 2, 0), so (1, 1, 1) becomes (1, 3, 1).
    // With the scale of 3 applied the y would have been 7.
    ExpectVec(o.m_pBones[0].position, 1, 3, 1);
    // The move changes the position without setting the changed flag, unlike SetBonePosition.
    EXPECT_EQ(o.m_bChanged, 0);
    // A zero vector has no direction and could not be normalised; the bone must simply stay where
    // it is.
    o.MoveBoneLocal(0, vec3_t(0, 0, 0));
    ExpectVec(o.m_pBones[0].position, 1, 3, 1);
}

TEST(GAME_OBJECT, CloneAndClass) {
    GAME_OBJECT o;
    // Names are cut to 31 characters, which here ends in the middle of a word.
    o.SetName("a name that is longer than thirty-one characters");
    EXPECT_EQ(std::string(o.GetName()), "a name that is longer than thir");
    o.SetBoneCount(2);
    o.Selectable(true);
    // Cloning a GAME_OBJECT yields an empty object of the same class: bones, name and selectable
    // flag are not carried over. The CWBoneObject below behaves differently and copies its data.
    LINK* c = o.Clone();
    EXPECT_EQ(c->GetObjectClass(), OBJCLASS_GAME_OBJECT);
    GAME_OBJECT* g = static_cast<GAME_OBJECT*>(c);
    EXPECT_EQ(g->m_nBoneCount, 0);
    EXPECT_FALSE(g->m_bSelectable);
    EXPECT_EQ(g->GetName()[0], 0);
    delete c;

    CWBoneObject b;
    b.SetName("bones");
    b.SetBoneCount(2);
    b.m_pBones[1].position = vec3_t(4, 5, 6);
    b.m_pBones[1].m_mWorld.m[12] = 9;
    // A new object starts as changed, so a 0 in the clone can only have been copied.
    b.m_bChanged = 0;
    b.m_fDepth = 3;
    b.Attach(new LINK);
    LINK* bc = b.Clone();
    CWBoneObject* bb = static_cast<CWBoneObject*>(bc);
    EXPECT_EQ(std::string(bb->GetName()), "bones");
    ASSERT_EQ(bb->m_nBoneCount, 2);
    ExpectVec(bb->m_pBones[1].position, 4, 5, 6, 0);
    // The matrix is copied as it stands, not recomputed: 9 matches nothing in the bone's position.
    EXPECT_EQ(bb->m_pBones[1].m_mWorld.m[12], 9);
    EXPECT_EQ(bb->m_bChanged, 0);
    EXPECT_EQ(bb->m_fDepth, 3);
    // Attached links stay with the original; the clone starts without children.
    EXPECT_EQ(bb->lptr, nullptr);
    // The clone's proxy is registered under its own class, so a lookup as GAME_OBJECT finds
    // nothing even though the two classes are related.
    EXPECT_EQ(scproxyGet(bb->GetProxy(), scProxyTraits<GAME_OBJECT>::Class()), nullptr);
    EXPECT_NE(scproxyGet(bb->GetProxy(), scProxyTraits<CWBoneObject>::Class()), nullptr);
    delete bc;
}

TEST(GAME_OBJECT, LoadScriptThroughTheBinding) {
    FakeScript::s_events.clear();
    {
        // Declared before the object, so the table is destroyed after it. The inner block ends the
        // object's life before the event list is compared.
        CWElementFactories factories;
        factories.SetObjectScript(&MakeScript);
        LogCapture log;
        GAME_OBJECT o;
        o.SetBoneCount(3);
        // The binding is there before a script has been loaded.
        ASSERT_NE(o.GetObjectScript(), nullptr);
        FakeScript::s_bLoadOk = true;
        EXPECT_TRUE(o.LoadScript("Scripts\\door.scv"));
        EXPECT_TRUE(log.Has("Scripts\\door.scv ...COMPILED"));
        FakeScript::s_bLoadOk = false;
        // The failure message shows the name in upper case. Only ASCII letters change: the byte F2
        // stays as it is while the r after it becomes R.
        EXPECT_FALSE(o.LoadScript("Scripts\\D\xF2r.scv"));
        EXPECT_TRUE(log.Has("FAILED TO COMPILE SCRIPT: 'SCRIPTS\\D\xF2R.SCV'"));
        log.Clear();
        // An empty name is refused before the binding is asked, so it leaves neither a log line
        // nor an event.
        EXPECT_FALSE(o.LoadScript(""));
        EXPECT_TRUE(log.lines.empty());
    }
    // SetSelf follows a successful load only, so there is no second "self" after the failed one.
    // The last entry still counts 3 bones, which shows that the script was freed before them.
    EXPECT_EQ(FakeScript::s_events, (std::vector<std::string>{"load Scripts\\door.scv", "self",
                                                              "load Scripts\\D\xF2r.scv", "free bones=3"}));
    // No factory table: no binding.
    LogCapture log;
    // An object without a binding fails to load with the same message as a script that does not
    // compile.
    GAME_OBJECT bare;
    EXPECT_EQ(bare.GetObjectScript(), nullptr);
    EXPECT_FALSE(bare.LoadScript("x.scv"));
    EXPECT_TRUE(log.Has("FAILED TO COMPILE SCRIPT: 'X.SCV'"));
}
