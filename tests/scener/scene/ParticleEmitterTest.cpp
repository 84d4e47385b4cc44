#include "Camera.h"
#include "GameObject.h"
#include "LogCapture.h"
#include "MatrixStack.h"
#include "ParticleEmitter.h"
#include "Random.h"
#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// An owner with one bone at p and an emitter on it; particles move 1 unit per ms along x and
// start fully opaque unless the element says otherwise.
class ParticleEmitterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MatrixStack().Reset();
        camera().ClearTransparent();
        m_owner.SetBoneCount(1);
        RandomSeed(1);
    }
    void TearDown() override {
        camera().ClearTransparent();
        RandomSeed(1);
    }
    CWParticleEmitter* Emitter(const std::string& attributes,
                               const std::string& children = "<initial_state dx=\"1\" a=\"1\" size=\"1\"/>") {
        CWParticleEmitter* e = new CWParticleEmitter(nullptr);
        m_owner.Attach(e);
        CWXmlDocument doc;
        const std::string xml = "<particle_emitter " + attributes + ">" + children + "</particle_emitter>";
        EXPECT_TRUE(doc.Parse(xml.c_str())) << doc.GetErrorMessage();
        e->ReadXML(doc.GetDocumentElement());
        return e;
    }
    // Updates the owner (bone matrices under the current view) and so its emitters.
    void Step(int32_t time) { m_owner.Update(time); }
    static int Visible(const CWParticleEmitter& e) {
        int n = 0;
        for (const CWParticle& p : e.m_pParticles)
            n += p.s.a > 0;
        return n;
    }

    CAMERA m_camera; // the renderer the sprites go to (camera() while it lives)
    GAME_OBJECT m_owner;
};

} // namespace

TEST_F(ParticleEmitterTest, EmissionFollowsTheRateAndCarriesTheFraction) {
    CWParticleEmitter* e = Emitter("lifetime=\"2000\" particle_count=\"140\" particle_per_second=\"30\"");
    ASSERT_EQ(e->m_pParticles.size(), 140u);
    // Scene time 0 starts nothing.
    Step(0);
    EXPECT_EQ(e->m_nLastTime, 0u);
    EXPECT_EQ(Visible(*e), 0);
    // The first update emits a whole second's worth and leaves the carry alone.
    Step(5000);
    EXPECT_EQ(Visible(*e), 30);
    EXPECT_FLOAT_EQ(e->m_fEmitCarry, 0);
    // The burst was spread over the step of 2000 ms (the lifetime): record 0 died at once, record 1
    // dies at 5067. Then 0.03 per ms: 1.2 in 40 ms re-emits record 0; 0.6 in 20 ms with the carried
    // 0.2 makes 0.8 and nothing; a second update at the same time moves nothing; 1.5 more re-emit
    // record 1 and the first never-used record.
    struct Case {
        int32_t time;
        int visible;
        float carry;
    } steps[] = {{5040, 30, 0.2f}, {5060, 30, 0.8f}, {5060, 30, 0.8f}, {5110, 31, 0.3f}};
    for (const Case& c : steps) {
        Step(c.time);
        EXPECT_EQ(Visible(*e), c.visible) << c.time;
        EXPECT_NEAR(e->m_fEmitCarry, c.carry, 1e-5) << c.time;
    }
    EXPECT_EQ(e->m_pParticles[1].m_nBirth, 5110);
    EXPECT_EQ(e->m_pParticles[30].m_nBirth, 5110);
}

TEST_F(ParticleEmitterTest, EmissionsOfOneStepAreSpreadOverIt) {
    CWParticleEmitter* e =
        Emitter("emitter_type=\"2\" lifetime=\"1000\" particle_count=\"5\" particle_per_second=\"100\"");
    // Four records free (the fifth still alive) and a step of 40 ms at 0.1 per ms: e = 4.
    e->m_nLastTime = 960;
    e->m_pParticles[2].m_nDeath = 5000;
    e->m_pParticles[2].s.a = 1;
    Step(1000);
    const int free[] = {0, 1, 3, 4};
    const uint32_t offsets[] = {40, 30, 20, 10};
    for (int k = 0; k < 4; ++k) {
        const CWParticle& p = e->m_pParticles[size_t(free[k])];
        EXPECT_EQ(p.m_nBirth, 1000) << k;
        EXPECT_EQ(p.m_nDeath, 1000 + 1000 - offsets[k]) << k;
        EXPECT_FLOAT_EQ(p.s.x, float(offsets[k])) << k;
    }
    // The living record only moved by the step.
    EXPECT_FLOAT_EQ(e->m_pParticles[2].s.x, 0);
    EXPECT_EQ(e->m_pParticles[2].m_nDeath, 5000u);
}

TEST_F(ParticleEmitterTest, APoolSmallerThanTheRateDropsTheSurplus) {
    CWParticleEmitter* e = Emitter("lifetime=\"100\" particle_count=\"3\" particle_per_second=\"1000\"");
    Step(5000);
    EXPECT_EQ(Visible(*e), 3);
    // All alive until 5100: the next step's 50 particles are lost, not carried.
    Step(5050);
    EXPECT_EQ(Visible(*e), 3);
    EXPECT_NEAR(e->m_fEmitCarry, 0, 1e-4);
    // After their death the dead records come back, the rest hides.
    Step(5200);
    EXPECT_EQ(Visible(*e), 3);
    EXPECT_EQ(e->m_pParticles[0].m_nBirth, 5200);
}

TEST_F(ParticleEmitterTest, ResetStartsEveryRecordAndTheNextUpdateIsAFirstOne) {
    CWParticleEmitter* e = Emitter("lifetime=\"2000\" particle_count=\"50\" particle_per_second=\"10\"");
    Step(5000);
    Step(5500);
    const float carry = e->m_fEmitCarry;
    e->Reset();
    EXPECT_EQ(e->m_nLastTime, 0u);
    EXPECT_FLOAT_EQ(e->m_fEmitCarry, carry);
    for (const CWParticle& p : e->m_pParticles) {
        EXPECT_EQ(p.m_nBirth, 0);
        EXPECT_EQ(p.m_nDeath, 2000u);
    }
    // Late in the scene every record is dead at the next update: a fresh burst of ten.
    Step(6000);
    EXPECT_EQ(Visible(*e), 10);

    // Early in the scene (not yet past the lifetime) every record stays alive and shows.
    e->Reset();
    Step(1500);
    EXPECT_EQ(Visible(*e), 50);
}

TEST_F(ParticleEmitterTest, ANewParticleDrawsThirteenNumbersInOrder) {
    CWParticleEmitter* e =
        Emitter("particle_count=\"1\"",
                "<initial_state x=\"1\" y=\"2\" z=\"3\" dx=\"4\" dy=\"5\" dz=\"6\" r=\"7\" "
                "g=\"8\" b=\"9\" a=\"10\" dr=\"11\" dg=\"12\" db=\"13\" da=\"14\" size=\"15\" "
                "dsize=\"16\"/><variations x=\"1\" y=\"1\" z=\"1\" dx=\"1\" dy=\"1\" dz=\"1\" "
                "r=\"1\" g=\"1\" b=\"1\" a=\"1\" dr=\"1\" dg=\"1\" db=\"1\" da=\"1\" size=\"1\" "
                "dsize=\"1\"/>");
    struct Case {
        const char* name;
        int32_t type;
        vec3_t place; // of the bone
    } cases[] = {{"object space", EMITTER_OBJECT_SPACE, vec3_t(100, 0, 0)},
                 {"world space", 0, vec3_t(100, 0, 0)}};
    for (const Case& c : cases) {
        e->emitter_type = c.type;
        m_owner.m_pBones[0].position = c.place;
        m_owner.m_pBones[0].CalcWorld(m_owner.m_pBones, 1);
        RandomSeed(77);
        float r[13];
        for (float& v : r)
            v = float(RandomNext() - 16383) * 6.103888e-05f;
        const float after = float(RandomNext());
        RandomSeed(77);
        CWParticle& p = e->m_pParticles[0];
        e->InitParticle(p);
        const float shift = c.type == 0 ? c.place.x : 0;
        const float expected[16] = {
            7 + r[6],         8 + r[7], 9 + r[8], 10 + r[9], 11 + r[10], 12 + r[11], 13 + r[12], 14,
            1 + r[0] + shift, 2 + r[1], 3 + r[2], 4 + r[3],  5 + r[4],   6 + r[5],   15,         16};
        const float* got = &p.s.r;
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(got[i], expected[i]) << c.name << " field " << i;
        // Exactly thirteen numbers were taken from the shared generator.
        EXPECT_EQ(float(RandomNext()), after) << c.name;
    }
}

TEST_F(ParticleEmitterTest, ObjectSpaceFollowsTheBoneWorldSpaceStaysWhereItWasBorn) {
    Emitter("emitter_type=\"3\" lifetime=\"10000\" particle_count=\"1\" particle_per_second=\"1\"",
            "<initial_state a=\"1\" size=\"2\"/>");
    Emitter("emitter_type=\"0\" lifetime=\"10000\" particle_count=\"1\" particle_per_second=\"1\"",
            "<initial_state a=\"1\" size=\"2\"/>");
    Step(1000);
    m_owner.m_pBones[0].position = vec3_t(10, 0, 0);
    Step(1010);
    camera().ClearTransparent();
    m_owner.Render(1010);
    CAMERA& cam = camera();
    ASSERT_EQ(cam.m_nTransparentCount, 2);
    // Sprites in chain order; the top corner lies above the centre.
    const CWTransparentTriangle& a = cam.m_Transparent[0];
    const CWTransparentTriangle& b = cam.m_Transparent[1];
    EXPECT_FLOAT_EQ(a.c1.x, 10);
    EXPECT_FLOAT_EQ(b.c1.x, 0);
    EXPECT_EQ(a.mode, 2); // bit 1 set: normal blending
    EXPECT_EQ(b.mode, 1); // additive
    EXPECT_FLOAT_EQ(a.c2.x - a.c0.x, 2 * 1.077f * 2);
}

TEST_F(ParticleEmitterTest, SpritesQueueInIndexOrderScaledByTheBone) {
    CWParticleEmitter* e =
        Emitter("emitter_type=\"2\" lifetime=\"1000\" particle_count=\"4\" particle_per_second=\"100\"");
    m_owner.m_pBones[0].scale = vec3_t(3, 3, 3);
    Step(1000);
    // Number 1 faded out before its death: not drawn, still alive.
    e->m_pParticles[1].s.a = 0;
    e->m_pParticles[3].s.a = -0.5f;
    for (int i = 0; i < 4; ++i)
        e->m_pParticles[size_t(i)].s.x = float(i);
    camera().ClearTransparent();
    e->Render(1000);
    CAMERA& cam = camera();
    ASSERT_EQ(cam.m_nTransparentCount, 2);
    EXPECT_FLOAT_EQ(cam.m_Transparent[0].c1.x, 0);
    EXPECT_FLOAT_EQ(cam.m_Transparent[1].c1.x, 6);
    EXPECT_NEAR(cam.m_Transparent[0].c2.x - cam.m_Transparent[0].c0.x, 2 * 1.077f * 3, 1e-4);
    EXPECT_GT(e->m_pParticles[1].m_nDeath, 1000u);
}

TEST_F(ParticleEmitterTest, FaultyCountsAndBonesAndTheWriter) {
    LogCapture log;
    CWParticleEmitter* negative = Emitter("particle_count=\"-5\"");
    EXPECT_EQ(negative->particle_count, 0);
    EXPECT_TRUE(negative->m_pParticles.empty());
    Step(1000); // an empty pool still passes the call on
    CWParticleEmitter* absent = Emitter("parent_bone_id=\"7\"");
    EXPECT_EQ(absent->particle_count, 0);
    EXPECT_FLOAT_EQ(absent->particle_per_second, 100);
    EXPECT_TRUE(log.HasSubstring("parent_bone_id 7"));
    CWParticleEmitter* huge = Emitter("particle_count=\"1000000000\"");
    EXPECT_EQ(huge->particle_count, CWParticleEmitter::kMaxParticles);

    // A bone that does not exist: bone 0 carries the particles.
    CWParticleEmitter* e =
        Emitter("parent_bone_id=\"7\" lifetime=\"500\" particle_count=\"1\" particle_per_second=\"1\"");
    m_owner.m_pBones[0].position = vec3_t(4, 5, 6);
    Step(2000);
    // Born at the bone (4, 5, 6), then carried 500 ms at 1 unit per ms.
    EXPECT_FLOAT_EQ(e->m_pParticles[0].s.x, 504);
    EXPECT_FLOAT_EQ(e->m_pParticles[0].s.z, 6);

    const std::string xml = e->GetXML().c_str();
    EXPECT_EQ(
        xml.substr(0, xml.find("\n\r") + 2),
        "<particle_emitter parent_bone_id=\"7\" texture=\"\" grav_x=\"0.00000000\" grav_y=\"0.00000000\" "
        "grav_z=\"0.00000000\" lifetime=\"500\" emitter_type=\"0\" particle_count=\"1\" "
        "particle_per_second=\"1.00000000\" >\n\r");
    EXPECT_NE(
        xml.find("<initial_state x=\"0.00000000\" y=\"0.00000000\" z=\"0.00000000\" dx=\"1.00000000\" "),
        std::string::npos);
    EXPECT_NE(xml.find("size=\"1.00000000\" dsize=\"0.00000000\" />\n\r<variations "), std::string::npos);
    EXPECT_EQ(xml.substr(xml.size() - 21), "</particle_emitter>\n\r");

    std::unique_ptr<LINK> copy(e->Clone());
    CWParticleEmitter* c = static_cast<CWParticleEmitter*>(copy.get());
    EXPECT_EQ(c->uptr, nullptr);
    EXPECT_EQ(c->nptr, 0);
    EXPECT_EQ(c->m_pParticles.size(), 1u);
    EXPECT_FLOAT_EQ(c->m_pParticles[0].s.x, 504);
    EXPECT_EQ(c->m_nLastTime, 2000u);
}
