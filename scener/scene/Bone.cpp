/*
 * Provides the matrix and quaternion maths of the object model, the text form of vectors and
 * colours, and the bone that uses both. A bone keeps its rotation as a quaternion; EulerToQuat
 * makes it from degrees and GetRotationEuler leads back through a matrix. CalcMatrices takes the
 * current model-view matrix, has CalcWorld build the world matrix from scale, rotation, position
 * and parent, and multiplies the two. A parent's world matrix is used as it stands, so parents
 * have to be calculated before their children.
 */
#include "Bone.h"

#include "MatrixStack.h"
#include "Number.h"
#include "XmlDocument.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.295776f;
constexpr float kHalfPi = 1.5707964f;

} // namespace

float AttrFloat(const CWXmlNode* element, const char* name) {
    const char* value = element ? element->GetAttributeValue(name) : nullptr;
    return value ? static_cast<float>(ParseFloat(value)) : 0.0f;
}

// printf appended to a string, in the C locale (the program never changes LC_NUMERIC).
void AppendF(CWString& out, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length without the terminator, so 255 characters still fit the buffer,
    // while 256 need the second pass.
    if (n < static_cast<int>(sizeof buffer)) {
        out.AppendChars(n, buffer);
        return;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    // The first vsnprintf has used up the argument list, so it must be started again before the
    // text is formatted a second time.
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    out.AppendChars(n, big.data());
}

float MathSin(float radians) {
    return std::sin(radians);
}

float MathCos(float radians) {
    return std::cos(radians);
}

vec3_t RotateVector(const vec3_t& v, const CWMatrix& w) {
    const float* m = w.m;
    return vec3_t(m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
                  m[2] * v.x + m[6] * v.y + m[10] * v.z);
}

vec3_t TransformPoint(const vec3_t& p, const CWMatrix& m) {
    const float* M = m.m;
    return vec3_t(M[0] * p.x + M[4] * p.y + M[8] * p.z + M[12], M[1] * p.x + M[5] * p.y + M[9] * p.z + M[13],
                  M[2] * p.x + M[6] * p.y + M[10] * p.z + M[14]);
}

void MatrixIdentity(CWMatrix& m) {
    // Relies on a default CWMatrix being the identity, as CalcWorld does for the elements it does
    // not set.
    m = CWMatrix();
}

// The product is built in a matrix of its own, so a result may be assigned to one of the factors,
// as CalcMatrices and CalcWorld do.
CWMatrix MatrixMultiply(const CWMatrix& a, const CWMatrix& b) {
    CWMatrix r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = sum;
        }
    }
    return r;
}

quat_t QuatMultiply(const quat_t& a, const quat_t& b) {
    quat_t r;
    r.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
    r.y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
    r.z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
    r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    return r;
}

// A quaternion holds half the angle: 90 degrees about z gives hz = 45 degrees and so z = w =
// 0.7071. QuatToMatrix then yields M[0] = 0 and M[1] = 1, which turns the x axis onto the y axis.
quat_t EulerToQuat(float x, float y, float z) {
    float hx = x * 0.5f * kDegToRad;
    float hy = y * 0.5f * kDegToRad;
    float hz = z * 0.5f * kDegToRad;
    quat_t qx{MathSin(hx), 0, 0, MathCos(hx)};
    quat_t qy{0, MathSin(hy), 0, MathCos(hy)};
    quat_t qz{0, 0, MathSin(hz), MathCos(hz)};
    return QuatMultiply(QuatMultiply(qz, qy), qx);
}

// Expects a unit quaternion, as nothing is normalised here. With all four parts 0 the products
// vanish and the diagonal is 1, which is why the zero quaternion means no rotation.
void QuatToMatrix(const quat_t& q, CWMatrix& m) {
    float* M = m.m;
    M[0] = 1 - 2 * (q.y * q.y + q.z * q.z);
    M[4] = 2 * (q.x * q.y - q.z * q.w);
    M[8] = 2 * (q.x * q.z + q.y * q.w);
    M[1] = 2 * (q.x * q.y + q.z * q.w);
    M[5] = 1 - 2 * (q.x * q.x + q.z * q.z);
    M[9] = 2 * (q.y * q.z - q.x * q.w);
    M[2] = 2 * (q.x * q.z - q.y * q.w);
    M[6] = 2 * (q.y * q.z + q.x * q.w);
    M[10] = 1 - 2 * (q.x * q.x + q.y * q.y);
}

bool MatrixToEuler(const CWMatrix& m, vec3_t& angles) {
    const float* M = m.m;
    // An M[2] that rounding has pushed past 1 or -1 goes to the pole cases below, so asin gets
    // only values it is defined for.
    if (M[2] < 1 && M[2] > -1) {
        angles = vec3_t(std::atan2(M[6], M[10]), -std::asin(M[2]), std::atan2(M[1], M[0]));
        return true;
    }
    // M2 = -sin y, so M2 = -1 is y = +90 degrees and M2 = 1 is y = -90.
    if (M[2] <= -1) {
        // At y = +90 degrees only the difference x - z can be recovered: 30, 90, 10 comes back as
        // 20, 90, 0.
        angles = vec3_t(std::atan2(M[4], M[5]), kHalfPi, 0);
        return false;
    }
    // At y = -90 degrees the sum x + z is what remains: 30, -90, 10 comes back as 40, -90, 0.
    angles = vec3_t(-std::atan2(M[4], M[5]), -kHalfPi, 0);
    return false;
}

vec3_t ReadVec3XML(const CWXmlNode* element) {
    return vec3_t(AttrFloat(element, "x"), AttrFloat(element, "y"), AttrFloat(element, "z"));
}

void ReadColorXML(const CWXmlNode* element, float colour[4]) {
    static const char* const kNames[4] = {"r", "g", "b", "a"};
    for (int i = 0; i < 4; ++i)
        colour[i] = AttrFloat(element, kNames[i]);
}

CWString WriteColorXML(const char* name, const float colour[4]) {
    CWString out;
    AppendF(out, "<%s r=\"%.4f\" g=\"%.4f\" b=\"%.4f\" a=\"%.4f\" />%s", name, double(colour[0]),
            double(colour[1]), double(colour[2]), double(colour[3]), kXmlLineEnd);
    return out;
}

CWString WriteVec3XML(const char* name, const vec3_t& v) {
    CWString out;
    AppendF(out, "<%s x=\"%.4f\" y=\"%.4f\" z=\"%.4f\" />%s", name, double(v.x), double(v.y), double(v.z),
            kXmlLineEnd);
    return out;
}

vec3_t ReadBoneVec3XML(const CWXmlNode* element) {
    return ReadVec3XML(element);
}

CWString WriteBoneVec3XML(const char* name, const vec3_t& v) {
    return WriteVec3XML(name, v);
}

void CWBone::SetRotationEuler(float x, float y, float z) {
    rotation = EulerToQuat(x, y, z);
}

// The angles may differ from those that were set, though they describe the same rotation. The pole
// result of MatrixToEuler can be ignored, because the angles are filled in either way.
vec3_t CWBone::GetRotationEuler() const {
    CWMatrix m;
    QuatToMatrix(rotation, m);
    vec3_t a;
    MatrixToEuler(m, a);
    return vec3_t(a.x * kRadToDeg, a.y * kRadToDeg, a.z * kRadToDeg);
}

// The model-view matrix is the stack's matrix times m_mWorld, so the world transform acts on a
// point first. Any recompute value other than 1 uses m_mWorld as last calculated.
void CWBone::CalcMatrices(int32_t recompute, const CWBone* pBones, int32_t nCount) {
    std::memcpy(m_mModelView.m, MatrixStack().Top(CWMatrixStack::MODELVIEW), sizeof m_mModelView.m);
    if (recompute == 1) CalcWorld(pBones, nCount);
    m_mModelView = MatrixMultiply(m_mModelView, m_mWorld);
}

void CWBone::CalcWorld(const CWBone* pBones, int32_t nCount) {
    CWMatrix r;
    QuatToMatrix(rotation, r);
    // S x R: the scale acts after the rotation, along the parent's axes.
    const float s[3] = {scale.x, scale.y, scale.z};
    CWMatrix w;
    // Scales rows, not columns. With a quarter turn about z and scale (2, 1, 1), the bone's own y
    // axis is stretched, because it now lies along the parent's x axis.
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            w.m[c * 4 + row] = s[row] * r.m[c * 4 + row];
    w.m[12] = position.x;
    w.m[13] = position.y;
    w.m[14] = position.z;
    m_mWorld = w;
    // Reads the parent's matrix as last stored: a parent with a higher index has not been
    // recalculated in the same pass and contributes its earlier value.
    if (parent_bone_id != -1 && pBones && parent_bone_id >= 0 && parent_bone_id < nCount)
        m_mWorld = MatrixMultiply(pBones[parent_bone_id].m_mWorld, m_mWorld);
    const float* W = m_mWorld.m;
    // Absolute values give the half-size of an axis-aligned box around the turned one: bbox (1, 2,
    // 3) after a quarter turn about z gives (2, 1, 3). The translation is left out, as this is a
    // size and not a place.
    m_vBBoxExtent.x = std::fabs(W[0] * bbox.x) + std::fabs(W[4] * bbox.y) + std::fabs(W[8] * bbox.z);
    m_vBBoxExtent.y = std::fabs(W[1] * bbox.x) + std::fabs(W[5] * bbox.y) + std::fabs(W[9] * bbox.z);
    m_vBBoxExtent.z = std::fabs(W[2] * bbox.x) + std::fabs(W[6] * bbox.y) + std::fabs(W[10] * bbox.z);
}

// An absent attribute or child keeps the bone's present value, but a child that is there replaces
// the whole vector: a scale with only x set makes y and z 0.
void CWBone::ReadXML(const CWXmlNode* element) {
    if (!element) return;
    if (const char* v = element->GetAttributeValue("bone_id")) bone_id = ParseInt(v);
    if (const char* v = element->GetAttributeValue("parent_bone_id")) parent_bone_id = ParseInt(v);
    if (const char* v = element->GetAttributeValue("radius")) radius = static_cast<float>(ParseFloat(v));
    for (const CWXmlNode* c = element->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (c->IsElement("position"))
            position = ReadBoneVec3XML(c);
        else if (c->IsElement("center"))
            center = ReadBoneVec3XML(c);
        else if (c->IsElement("bbox"))
            bbox = ReadBoneVec3XML(c);
        else if (c->IsElement("scale"))
            scale = ReadBoneVec3XML(c);
        else if (c->IsElement("rotation")) {
            vec3_t e = ReadBoneVec3XML(c);
            SetRotationEuler(e.x, e.y, e.z);
        }
    }
}

// Writes what ReadXML takes, with rotation in degrees and numbers rounded to four decimals. The
// matrices and m_vBBoxExtent are left out because CalcWorld and CalcMatrices derive them.
CWString CWBone::GetXML() const {
    CWString out;
    AppendF(out, "<bone bone_id=\"%i\" parent_bone_id=\"%i\" radius=\"%.4f\" >%s", bone_id, parent_bone_id,
            double(radius), kXmlLineEnd);
    out += WriteBoneVec3XML("position", position);
    out += WriteBoneVec3XML("center", center);
    out += WriteBoneVec3XML("bbox", bbox);
    out += WriteBoneVec3XML("rotation", GetRotationEuler());
    out += WriteBoneVec3XML("scale", scale);
    out += "</bone>";
    out += kXmlLineEnd;
    return out;
}
