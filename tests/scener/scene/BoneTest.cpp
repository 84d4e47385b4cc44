/*
 * Tests the rotation and matrix helpers against a separately computed rotation, then the bone that
 * builds on them. A bone keeps its rotation as a quaternion, takes and returns Euler angles in
 * degrees, and combines scale, rotation, position and parent into a world matrix in CalcMatrices.
 * That call also derives the model-view matrix from the global matrix stack, so the tests that use
 * it reset the stack first. Matrices are stored by column, with the translation in elements 12 to
 * 14.
 */
#include "Bone.h"
#include "MatrixStack.h"
#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The limit is inclusive, so an eps of 0 demands equal values, while -0 still passes as 0.
void ExpectVec(const vec3_t& v, float x, float y, float z, float eps = 1e-4f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// R = Rz Ry Rx from degrees, computed in double with the exact values at right angles.
CWMatrix EulerMatrix(double xd, double yd, double zd) {
    auto sc = [](double deg, double& s, double& c) {
        // Sine and cosine of right angles computed from M_PI leave tiny remainders instead of
        // zeros, which the pole tests cannot accept.
        if (std::fmod(deg, 90.0) == 0) {
            // Masking with 3 also brings negative turns into the table: -90 degrees is -1, which
            // becomes 3, giving sine -1 and cosine 0.
            int q = static_cast<int>(std::lround(deg / 90.0)) & 3;
            const double ss[4] = {0, 1, 0, -1}, cc[4] = {1, 0, -1, 0};
            s = ss[q];
            c = cc[q];
        } else {
            s = std::sin(deg * M_PI / 180);
            c = std::cos(deg * M_PI / 180);
        }
    };
    double sx, cx, sy, cy, sz, cz;
    sc(xd, sx, cx);
    sc(yd, sy, cy);
    sc(zd, sz, cz);
    const double r[3][3] = {{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
                            {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
                            {-sy, cy * sx, cy * cx}};
    // The table is written by row but stored by column, so -sin y in row 2, column 0 lands in
    // m[2].
    CWMatrix m;
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            m.m[c * 4 + row] = static_cast<float>(r[row][c]);
    return m;
}

void ExpectSameRotation(const CWMatrix& a, const CWMatrix& b, float eps = 1e-5f) {
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            EXPECT_NEAR(a.m[c * 4 + row], b.m[c * 4 + row], eps) << c * 4 + row;
}

// The returned node belongs to the document, so the caller has to keep doc alive. EXPECT is used
// because ASSERT cannot return from a function with a result.
const CWXmlNode* ParseOne(CWXmlDocument& doc, const char* text) {
    EXPECT_TRUE(doc.Parse(text)) << doc.GetErrorMessage();
    return doc.GetDocumentElement();
}

} // namespace

// A quaternion holds half the angle, so a quarter turn gives sin 45 = cos 45 = 0.7071 and a half
// turn gives w = 0.
TEST(BoneMath, EulerToQuatByTable) {
    struct Case {
        float x, y, z;
        quat_t q;
    } cases[] = {
        {0, 0, 0, {0, 0, 0, 1}},
        {0, 0, 90, {0, 0, 0.7071068f, 0.7071068f}},
        {90, 0, 0, {0.7071068f, 0, 0, 0.7071068f}},
        {0, 180, 0, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        quat_t q = EulerToQuat(c.x, c.y, c.z);
        EXPECT_NEAR(q.x, c.q.x, 1e-6f);
        EXPECT_NEAR(q.y, c.q.y, 1e-6f);
        EXPECT_NEAR(q.z, c.q.z, 1e-6f);
        EXPECT_NEAR(q.w, c.q.w, 1e-6f);
    }
    // Order (qz x qy) x qx: the x turn applies to a point first.
    CWMatrix m;
    // Two turns that do not commute: with x first, the y axis goes to z and stays there; with z
    // first it would end up at -x.
    QuatToMatrix(EulerToQuat(90, 0, 90), m);
    ExpectSameRotation(m, EulerMatrix(90, 0, 90));
}

// With w also 0 this has no length to normalise by; it has to act as the identity and not produce
// NaN.
TEST(BoneMath, ZeroQuaternionIsNoRotation) {
    CWMatrix m;
    m.m[3] = 7; // outside the 3 x 3 part: left alone
    QuatToMatrix(quat_t{}, m);
    ExpectSameRotation(m, CWMatrix(), 0);
    EXPECT_EQ(m.m[3], 7);
    CWBone bone;
    ExpectVec(bone.GetRotationEuler(), 0, 0, 0, 0);
}

// The y angles stay within 90 degrees either way, where the angles are unique. Close to the pole,
// as at 89, small errors grow, hence the wider limit.
TEST(BoneMath, EulerRoundTripsThroughTheBone) {
    const vec3_t cases[] = {{0, 0, 90}, {10, 20, 30}, {-45, 30, 170}, {0, 89, 0}, {120, -60, -150}};
    for (const vec3_t& e : cases) {
        CWBone bone;
        bone.SetRotationEuler(e.x, e.y, e.z);
        ExpectVec(bone.GetRotationEuler(), e.x, e.y, e.z, 2e-3f);
    }
}

// At a pole the x and z turns share one axis and cannot be told apart, so the function returns
// false, sets z to 0 and puts the whole turn into x. At y = +90 that is x - z, so (30, 90, 50)
// gives -20 degrees; at y = -90 it is x + z, so (70, -90, -20) gives 50.
TEST(BoneMath, MatrixToEulerAtThePoles) {
    // M2 = -sin y: exactly -1 is y = +90 degrees, exactly 1 is y = -90.
    struct Case {
        double x, y, z;
        float wantY;
    } cases[] = {{30, 90, 0, 1.5707964f},
                 {0, 90, 0, 1.5707964f},
                 {-40, -90, 0, -1.5707964f},
                 {30, 90, 50, 1.5707964f},
                 {70, -90, -20, -1.5707964f}};
    for (const Case& c : cases) {
        CWMatrix m = EulerMatrix(c.x, c.y, c.z);
        ASSERT_EQ(std::fabs(m.m[2]), 1.0f);
        vec3_t a;
        EXPECT_FALSE(MatrixToEuler(m, a));
        EXPECT_EQ(a.y, c.wantY);
        EXPECT_EQ(a.z, 0);
        // The angles rebuild the same rotation.
        CWMatrix back = EulerMatrix(a.x * 180 / M_PI, c.y, 0);
        ExpectSameRotation(back, m);
    }
    vec3_t a;
    EXPECT_TRUE(MatrixToEuler(EulerMatrix(10, 20, 30), a));
    ExpectVec(a, 10 * M_PI / 180, 20 * M_PI / 180, 30 * M_PI / 180, 1e-5f);
}

TEST(BoneMath, MultiplyAndTransformInColumnOrder) {
    CWMatrix t; // translation (1, 2, 3)
    t.m[12] = 1;
    t.m[13] = 2;
    t.m[14] = 3;
    CWMatrix s; // scale 2
    s.m[0] = s.m[5] = s.m[10] = 2;
    // t x s: scale first, then translate.
    ExpectVec(TransformPoint(vec3_t(1, 1, 1), MatrixMultiply(t, s)), 3, 4, 5, 0);
    ExpectVec(TransformPoint(vec3_t(1, 1, 1), MatrixMultiply(s, t)), 4, 6, 8, 0);
    CWMatrix id;
    // Spoils one element first, since a new matrix is already the identity and would hide a
    // function that does nothing.
    id.m[4] = 9;
    MatrixIdentity(id);
    EXPECT_EQ(id.m[4], 0);
    // Hamilton: i x j = k, j x i = -k, i x i = -1.
    const quat_t qi{1, 0, 0, 0}, qj{0, 1, 0, 0};
    quat_t ij = QuatMultiply(qi, qj), ji = QuatMultiply(qj, qi), ii = QuatMultiply(qi, qi);
    EXPECT_TRUE(ij.x == 0 && ij.y == 0 && ij.z == 1 && ij.w == 0);
    EXPECT_TRUE(ji.x == 0 && ji.y == 0 && ji.z == -1 && ji.w == 0);
    EXPECT_TRUE(ii.x == 0 && ii.y == 0 && ii.z == 0 && ii.w == -1);
}

TEST(CWBone, WorldIsScaleAfterRotationWithExtentAndModelView) {
    MatrixStack().Reset();
    CWBone bone;
    bone.position = vec3_t(5, 6, 7);
    bone.SetRotationEuler(0, 0, 90);
    bone.scale = vec3_t(2, 1, 1);
    bone.bbox = vec3_t(1, 2, 3);
    MatrixStack().Translate(0, 0, -10);
    // The arguments are the recompute flag, the array in which parents are looked up, and its
    // length.
    bone.CalcMatrices(1, &bone, 1);
    const float* w = bone.m_mWorld.m;
    // S x R with R a quarter turn about z: rows (0,-2,0), (1,0,0), (0,0,1).
    const float want[16] = {0, 1, 0, 0, -2, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(w[i], want[i], 1e-6f) << i;
    // The extent sums the absolute matrix entries times the box size, so it stays positive under
    // rotation: x is 2 x 2 = 4, y is 1 x 1 = 1 and z is 3.
    ExpectVec(bone.m_vBBoxExtent, 4, 1, 3, 1e-5f);
    // The stack holds only a translation, so the 3 x 3 part equals that of the world matrix, and z
    // becomes 7 - 10 = -3.
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(bone.m_mModelView.m[i], want[i], 1e-6f) << i;
    ExpectVec(vec3_t(bone.m_mModelView.m[12], bone.m_mModelView.m[13], bone.m_mModelView.m[14]), 5, 6, -3, 0);

    // Without recompute only the model-view follows the current matrix.
    bone.position = vec3_t(0, 0, 0);
    MatrixStack().LoadIdentity();
    bone.CalcMatrices(0, &bone, 1);
    // The moved position is ignored: the world matrix keeps 5, and the model-view takes z = 7 from
    // that old world matrix.
    EXPECT_EQ(bone.m_mWorld.m[12], 5);
    EXPECT_EQ(bone.m_mModelView.m[14], 7);
    MatrixStack().Reset();
}

TEST(CWBone, ParentMatrixIsUsedAsItStands) {
    MatrixStack().Reset();
    CWBone bones[2];
    bones[0].parent_bone_id = 1; // listed before its parent
    bones[0].position = vec3_t(1, 0, 0);
    bones[1].position = vec3_t(0, 5, 0);
    // The child is computed before its parent, so it lags one pass behind. A parent has to come
    // earlier in the array for its child to follow in the same pass.
    for (CWBone& b : bones)
        b.CalcMatrices(1, bones, 2);
    // The first pass sees the parent's previous (identity) matrix.
    ExpectVec(TransformPoint(vec3_t(), bones[0].m_mWorld), 1, 0, 0, 0);
    for (CWBone& b : bones)
        b.CalcMatrices(1, bones, 2);
    ExpectVec(TransformPoint(vec3_t(), bones[0].m_mWorld), 1, 5, 0, 0);
    // A parent index outside the array counts as none.
    bones[0].parent_bone_id = 2;
    bones[0].CalcMatrices(1, bones, 2);
    ExpectVec(TransformPoint(vec3_t(), bones[0].m_mWorld), 1, 0, 0, 0);
}

// Numbers are read leniently: \" 3x\" gives 3 and \"2.5e1\" gives 25, but \"0x10\" stops after the
// 0 and \"inf\" gives 0, where strtof would return 16 and infinity.
TEST(CWBone, ReaderTakesAttributesAndChildren) {
    CWXmlDocument doc;
    const CWXmlNode* e =
        ParseOne(doc, "<bone bone_id=\" 3x\" parent_bone_id=\"-1\" radius=\"2.5e1\">"
                      "<position x=\"1\" y=\"2\" z=\"3\"/><position x=\"4\"/>"
                      "<center x=\"0.5\" y=\"0x10\" z=\"inf\"/><bbox x=\"1\" y=\"1\" z=\"1\"/>"
                      "<rotation x=\"0\" y=\"0\" z=\"90\"/><scale x=\"2\" y=\"3\"/>"
                      "<Scale x=\"9\" y=\"9\" z=\"9\"/><junk/></bone>");
    CWBone bone;
    bone.ReadXML(e);
    EXPECT_EQ(bone.bone_id, 3);
    EXPECT_EQ(bone.parent_bone_id, -1);
    EXPECT_EQ(bone.radius, 25);
    ExpectVec(bone.position, 4, 0, 0, 0); // a repeated child overrides, missing attributes read 0
    ExpectVec(bone.center, 0.5f, 0, 0, 0);
    ExpectVec(bone.scale, 2, 3, 0, 0); // no z: 0; names compare case-sensitively
    EXPECT_NEAR(bone.rotation.z, 0.7071068f, 1e-6f);
    EXPECT_NEAR(bone.rotation.w, 0.7071068f, 1e-6f);
}

// Values are rounded to four decimals, a tiny negative keeps its sign as -0.0000, and lines end in
// \\n\\r, in that order.
TEST(CWBone, WriterIsByteExact) {
    EXPECT_EQ(std::string(WriteVec3XML("position", vec3_t(1, 2, 3))),
              "<position x=\"1.0000\" y=\"2.0000\" z=\"3.0000\" />\n\r");
    EXPECT_EQ(std::string(WriteVec3XML("bbox", vec3_t(-0.00004f, 1234567.5f, 0.12345f))),
              "<bbox x=\"-0.0000\" y=\"1234567.5000\" z=\"0.1235\" />\n\r");

    CWBone bone;
    bone.bone_id = 3;
    bone.parent_bone_id = 1;
    bone.radius = 2.5f;
    bone.position = vec3_t(1, 2, 3);
    bone.bbox = vec3_t(0.5f, 0.25f, 1);
    bone.SetRotationEuler(0, 0, 90);
    EXPECT_EQ(std::string(bone.GetXML()), "<bone bone_id=\"3\" parent_bone_id=\"1\" radius=\"2.5000\" >\n\r"
                                          "<position x=\"1.0000\" y=\"2.0000\" z=\"3.0000\" />\n\r"
                                          "<center x=\"0.0000\" y=\"0.0000\" z=\"0.0000\" />\n\r"
                                          "<bbox x=\"0.5000\" y=\"0.2500\" z=\"1.0000\" />\n\r"
                                          "<rotation x=\"0.0000\" y=\"-0.0000\" z=\"90.0000\" />\n\r"
                                          "<scale x=\"1.0000\" y=\"1.0000\" z=\"1.0000\" />\n\r"
                                          "</bone>\n\r");

    // What the writer writes reads back to the same text.
    CWXmlDocument doc;
    std::string text(bone.GetXML());
    // Texts are compared, not fields, because rounding to four decimals makes the quaternion
    // differ slightly after the trip through degrees.
    CWBone again;
    again.ReadXML(ParseOne(doc, text.c_str()));
    EXPECT_EQ(std::string(again.GetXML()), text);
}
