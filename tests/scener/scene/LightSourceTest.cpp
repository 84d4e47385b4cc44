/*
 * Checks how a light source derives its range, reads and writes its XML, takes colour changes
 * through SetLightParam and lights a pixel. LitObject gives the XML tests a one-bone object with a
 * light on it, built the way a scene holds one. The pixel test goes the whole way: Update on the
 * lamp enters its light in the camera's list, CameraEnableLights chooses from that list for a
 * target, and the colour is read back from GL. The camera and the matrix stack are shared state,
 * so each lamp starts from an emptied light list and an identity matrix.
 */
#include "../render/RenderPassFixture.h"
#include "CameraObjects.h"
#include "ElementFactories.h"
#include "GameObject.h"
#include "LightSource.h"
#include "LogCapture.h"
#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

std::unique_ptr<CWXmlDocument> Parse(const std::string& xml) {
    auto doc = std::make_unique<CWXmlDocument>();
    EXPECT_TRUE(doc->Parse(xml.c_str())) << doc->GetErrorMessage();
    return doc;
}

// An object with one bone at p and a light read from xml on it.
struct LitObject {
    GAME_OBJECT object;
    CWLightSource* light = nullptr;
    explicit LitObject(const std::string& xml, vec3_t p = vec3_t()) {
        object.SetBoneCount(1);
        object.m_pBones[0].position = p;
        // CalcWorld turns the bone's position into its world matrix. The constructor never calls
        // Update, so this has to be done here by hand.
        object.m_pBones[0].CalcWorld(object.m_pBones, 1);
        light = new CWLightSource(nullptr);
        // From here the light belongs to the object's chain and is destroyed with it, so tests
        // must not delete it.
        object.Attach(light);
        // The document is freed when the constructor returns, so tests that query the light later
        // rely on ReadXML keeping nothing that points into it.
        auto doc = Parse(xml);
        light->ReadXML(doc->GetDocumentElement());
    }
};

} // namespace

TEST(LightSourceTest, RangeIsWhereTheAttenuationReachesTwenty) {
    struct Case {
        const char* name;
        // The range solves c + l*r + q*r*r = 20. Linear: 1 + 0.1 * 190 = 20. Quadratic: r is the
        // root of 19 / 0.01 = 1900, about 43.589. Negative: 30 - 10 = 20, so the root -10 is kept
        // as it is. With 30 + 0.01*r*r the sum starts above 20 and only grows, so there is no
        // root. Without l and q the sum stays constant and the range is 10000.
        float c, l, q, range; // range NaN: never on
    } cases[] = {
        {"default", 1, 0, 0, 10000}, {"linear", 1, 0.1f, 0, 190},    {"quadratic", 1, 0, 0.01f, 43.5890f},
        {"negative", 30, 1, 0, -10}, {"no root", 30, 0, 0.01f, NAN},
    };
    for (const Case& c : cases) {
        CWLightSource light(nullptr);
        light.att_constant = c.c;
        light.att_linear = c.l;
        light.att_quad = c.q;
        light.CalcRange();
        // NaN compares unequal to everything, itself included, so EXPECT_NEAR could not check this
        // case.
        if (std::isnan(c.range))
            EXPECT_TRUE(std::isnan(light.m_fRange)) << c.name;
        else
            EXPECT_NEAR(light.m_fRange, c.range, 1e-3) << c.name;
    }
}

TEST(LightSourceTest, ReaderDefaultsAndWriterBytes) {
    // The capture must exist before the first light is read, because the range message is logged
    // during reading.
    LogCapture log;
    LitObject positional(
        "<light_source owner_bone_id=\"0\" light_type=\"1\" att_linear=\"0.1\" spot_exp=\"2\">"
        "<position x=\"1\" y=\"2\" z=\"3\"/><direction z=\"-1\"/>"
        "<diffuse r=\"1\" g=\"0.5\"/><other r=\"9\"/></light_source>");
    const CWLightSource& l = *positional.light;
    // The constant term is missing in the XML and defaults to 1, which with the linear 0.1 gives
    // 190.
    EXPECT_FLOAT_EQ(l.m_fRange, 190);
    EXPECT_FLOAT_EQ(l.spread_angle, 180);
    EXPECT_FLOAT_EQ(l.att_constant, 1);
    // Only r and g given: b and a are 0; no ambient child: black.
    EXPECT_FLOAT_EQ(l.diffuse[1], 0.5f);
    EXPECT_FLOAT_EQ(l.diffuse[2], 0);
    EXPECT_FLOAT_EQ(l.diffuse[3], 0);
    EXPECT_FLOAT_EQ(l.ambient[0], 0);
    EXPECT_EQ(positional.light->GetObjectClass(), OBJCLASS_LIGHT_SOURCE);
    // The text is compared byte for byte: four decimals, the order of the children and the \n\r
    // line ends are all fixed. Values that were left out come back as their defaults, and the
    // unknown child "other" is dropped.
    EXPECT_EQ(
        std::string(positional.light->GetXML().c_str()),
        "<light_source owner_bone_id=\"0\" light_type=\"1\" att_constant=\"1.0000\" att_linear=\"0.1000\" "
        "att_quad=\"0.0000\" spread_angle=\"180.0000\" spot_exp=\"2.0000\" >"
        "<position x=\"1.0000\" y=\"2.0000\" z=\"3.0000\" />\n\r"
        "<direction x=\"0.0000\" y=\"0.0000\" z=\"-1.0000\" />\n\r"
        "<ambient r=\"0.0000\" g=\"0.0000\" b=\"0.0000\" a=\"0.0000\" />\n\r"
        "<diffuse r=\"1.0000\" g=\"0.5000\" b=\"0.0000\" a=\"0.0000\" />\n\r"
        "<specular r=\"0.0000\" g=\"0.0000\" b=\"0.0000\" a=\"0.0000\" />\n\r"
        "</light_source>\n\r");
    // This has to be asked before the next light is built, since that one does log the message
    // into the same capture.
    EXPECT_FALSE(log.HasSubstring("never reaches"));

    // A directional light writes no direction; a clone copies every value, the range included.
    LitObject directional(
        "<light_source att_constant=\"30\" att_quad=\"0.01\"><direction z=\"1\"/></light_source>");
    // 30 + 0.01*r*r never comes down to 20, so reading this light logs the message.
    EXPECT_TRUE(log.HasSubstring("never reaches"));
    EXPECT_EQ(std::string(directional.light->GetXML().c_str()).find("<direction"), std::string::npos);
    // The clone has no owner, so nothing else would free it; the original still belongs to its
    // object.
    std::unique_ptr<LINK> copy(positional.light->Clone());
    EXPECT_EQ(copy->uptr, nullptr);
    EXPECT_EQ(std::string(copy->GetXML().c_str()), std::string(positional.light->GetXML().c_str()));
    EXPECT_FLOAT_EQ(static_cast<CWLightSource*>(copy.get())->m_fRange, 190);
}

TEST(LightSourceTest, SetParamChangesTheFirstLightsColourAndKeepsAlpha) {
    LitObject obj("<light_source><diffuse r=\"0.1\" g=\"0.2\" b=\"0.3\" a=\"0.4\"/>"
                  "<ambient a=\"0.5\"/><specular a=\"0.6\"/></light_source>");
    // The second light follows the first in the chain. Its diffuse must still be 0 after the loop,
    // which shows that SetLightParam stops at the first light it finds.
    CWLightSource* second = new CWLightSource(nullptr);
    obj.object.Attach(second);
    struct Case {
        int32_t param;
        // Points into the light's own array, so the loop sees the values SetLightParam has just
        // written.
        const float* colour;
        float alpha;
    } cases[] = {{SET_DIFFUSE_VALUE, obj.light->diffuse, 0.4f},
                 {SET_AMBIENT_VALUE, obj.light->ambient, 0.5f},
                 {SET_SPECULAR_VALUE, obj.light->specular, 0.6f}};
    for (const Case& c : cases) {
        SetLightParam(&obj.object, c.param, vec3_t(1, 0.5f, 0.25f));
        EXPECT_FLOAT_EQ(c.colour[0], 1) << c.param;
        EXPECT_FLOAT_EQ(c.colour[1], 0.5f) << c.param;
        EXPECT_FLOAT_EQ(c.colour[2], 0.25f) << c.param;
        EXPECT_FLOAT_EQ(c.colour[3], c.alpha) << c.param;
    }
    EXPECT_FLOAT_EQ(second->diffuse[0], 0);
    // Changing a colour leaves the attenuation alone, so the range stays at the default 10000.
    EXPECT_FLOAT_EQ(obj.light->m_fRange, 10000);
    // An unknown param, or an object without a light, changes nothing.
    SetLightParam(&obj.object, 503, vec3_t(7, 7, 7));
    // Still the 1 from the diffuse case, not the 7 just passed in.
    EXPECT_FLOAT_EQ(obj.light->diffuse[0], 1);
    GAME_OBJECT bare;
    SetLightParam(&bare, SET_DIFFUSE_VALUE, vec3_t(1, 1, 1));
    // There is nothing to compare for the bare object and the null pointer; returning normally is
    // the check.
    SetLightParam(nullptr, SET_DIFFUSE_VALUE, vec3_t(1, 1, 1));
}

class LightSourcePixelTest : public RenderPassTest {
  protected:
    void SetUp() override {
        RenderPassTest::SetUp();
        // The base SetUp has to run first; the light access then goes into the table so that
        // lights can be reached when the camera switches them on.
        m_Factories.SetLightAccess(kLightSourceAccess);
    }
    void TearDown() override {
        // The lamps live on the tests' stacks and are gone by now, so the list is emptied before
        // the base class tears down.
        camera().ClearLights();
        RenderPassTest::TearDown();
    }
    // A white quad facing the viewer at z = -5, lit by the lights switched on for target.
    uint32_t LitQuad(const GAME_OBJECT& target) {
        Clear(0, 0, 0);
        const float black[4] = {0, 0, 0, 1};
        // GL's default scene ambient of 0.2 would give an unlit quad a dark grey, and the test
        // expects exactly 0 there.
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
        glEnable(GL_LIGHTING);
        CameraEnableLights(camera(), &target);
        // Read before the second CameraEnableLights call below, which switches the lights off and
        // may change it.
        m_fLastLightZ = camera().m_vLastLightPos.z;
        glNormal3f(0, 0, 1);
        glBegin(GL_QUADS);
        glVertex3f(-1, -1, -5);
        glVertex3f(1, -1, -5);
        glVertex3f(1, 1, -5);
        glVertex3f(-1, 1, -5);
        glEnd();
        glFinish();
        CameraEnableLights(camera(), nullptr); // the lights go off again
        glDisable(GL_LIGHTING);
        return m_gl.PixelRGB(32, 32);
    }
    float m_fLastLightZ = 0;
    CWElementFactories m_Factories; // the table the renderer reaches the lights through
};

TEST_F(LightSourcePixelTest, ALightLightsOnlyWhatItsRangeReaches) {
    GAME_OBJECT target;
    target.SetBoneCount(1);
    // The bone's position and radius form the sphere that a light's range is tested against.
    target.m_pBones[0].position = vec3_t(0, 0, -5);
    target.m_pBones[0].radius = 1;
    target.m_pBones[0].CalcWorld(target.m_pBones, 1);
    const char* red =
        "<light_source light_type=\"1\" att_linear=\"0.1\"><diffuse r=\"1\" a=\"1\"/></light_source>";
    struct Case {
        const char* name;
        vec3_t place;
        // The range is 190. The near lamp is 3 away from the quad's centre. Its corners are about
        // 3.32 away, so each gets 0.8 * 0.90 / 1.33 = 0.54, about 138 of 255 and above the limit
        // of 120. The far lamp is 305 away, well outside even with the target's radius of 1.
        bool lit;
    } cases[] = {{"near", vec3_t(0, 0, -2), true}, {"beyond the range", vec3_t(0, 0, 300), false}};
    for (const Case& c : cases) {
        LitObject lamp(red, c.place);
        camera().ClearLights();
        // Update places the light through the matrix stack; with identity, world and view
        // positions are the same.
        MatrixStack().LoadIdentity();
        lamp.object.Update(1);
        ASSERT_EQ(camera().m_nLightCount, 1) << c.name;
        const uint32_t rgb = LitQuad(target);
        if (c.lit) {
            // Red only, a good part of the default material's diffuse 0.8 after attenuation.
            EXPECT_GT(rgb >> 16, 120u) << c.name;
            EXPECT_EQ(rgb & 0xFFFF, 0u) << c.name;
            EXPECT_FLOAT_EQ(m_fLastLightZ, -2) << c.name;
        } else {
            EXPECT_EQ(rgb, 0u) << c.name;
            // With no light chosen, the last light's z holds the marker value that the shadow code
            // takes as "no light".
            EXPECT_EQ(m_fLastLightZ, CAMERA::kNoLightZ) << c.name;
        }
    }
}
