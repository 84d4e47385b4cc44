#pragma once
#include "CWString.h"
#include "Vector.h"

#include <cstdint>

class CWXmlNode;

// A rotation as a quaternion, stored x, y, z, w. The zero quaternion acts as no rotation.
struct quat_t {
    float x = 0, y = 0, z = 0, w = 0;
};

// Float maths of the object model. Matrices are OpenGL column order (element 4 x column + row).
float MathSin(float radians);
float MathCos(float radians);
vec3_t TransformPoint(const vec3_t& p, const CWMatrix& m);
// The 3 x 3 part of m applied to v (a direction: no translation).
vec3_t RotateVector(const vec3_t& v, const CWMatrix& m);
void MatrixIdentity(CWMatrix& m);
// a x b: b applies to a point first.
CWMatrix MatrixMultiply(const CWMatrix& a, const CWMatrix& b);
// The Hamilton product a x b.
quat_t QuatMultiply(const quat_t& a, const quat_t& b);
// Degrees to a quaternion: (qz x qy) x qx, so R = Rz Ry Rx.
quat_t EulerToQuat(float x, float y, float z);
// Writes only the 3 x 3 rotation part of m.
void QuatToMatrix(const quat_t& q, CWMatrix& m);
// Angles in radians of R = Rz Ry Rx; false at the poles (y = +-90 degrees), where z is 0 and x
// carries the whole turn about the remaining axis.
bool MatrixToEuler(const CWMatrix& m, vec3_t& angles);

// Scene-file vectors: attributes x, y, z read with C atof rules, a missing one reads 0; written
// as <NAME x="%.4f" y="%.4f" z="%.4f" /> and the line end LF CR.
vec3_t ReadVec3XML(const CWXmlNode* element);
CWString WriteVec3XML(const char* name, const vec3_t& v);
// Colours the same way with the attributes r, g, b, a.
void ReadColorXML(const CWXmlNode* element, float colour[4]);
CWString WriteColorXML(const char* name, const float colour[4]);
// A float attribute with C atof rules, 0 when absent (or without an element).
float AttrFloat(const CWXmlNode* element, const char* name);
// printf appended to a string, in the C locale.
void AppendF(CWString& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The twins the bone reader and writer use.
vec3_t ReadBoneVec3XML(const CWXmlNode* element);
CWString WriteBoneVec3XML(const char* name, const vec3_t& v);

// The two bytes that end every line the engine writes.
constexpr const char* kXmlLineEnd = "\n\r";

// One bone: transform relative to its parent bone and the matrices derived from it every frame.
struct CWBone {
    int32_t bone_id = 0;
    vec3_t position;
    quat_t rotation;
    vec3_t scale = vec3_t(1, 1, 1);
    vec3_t center;
    vec3_t bbox;
    vec3_t m_vBBoxExtent;
    float radius = 0;
    CWMatrix m_mModelView;
    CWMatrix m_mWorld;
    int32_t parent_bone_id = -1;

    void SetRotationEuler(float x, float y, float z);
    // Degrees.
    vec3_t GetRotationEuler() const;

    // m_mModelView from the current model-view matrix of the renderer's matrix stack; with
    // recompute 1 also m_mWorld (parent's world as it stands in pBones) and m_vBBoxExtent. A parent
    // index outside pBones[0 .. nCount - 1] counts as none.
    void CalcMatrices(int32_t recompute, const CWBone* pBones, int32_t nCount);
    // m_mWorld and m_vBBoxExtent alone, from the bone as it stands (no drawing state involved).
    void CalcWorld(const CWBone* pBones, int32_t nCount);

    void ReadXML(const CWXmlNode* element);
    CWString GetXML() const;
};
