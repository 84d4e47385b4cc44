/*
 * Chooses the lights that reach an object and turns an object's bone 0 into the view of the
 * drawing camera. Light data comes through the function table in the current element factories, so
 * the light class itself is not needed here. For the view, the bone's local matrix passes through
 * CameraLookFromMatrix, which derives eye, target and up, to MatrixLookAt, which writes the camera
 * matrix. Matrices are in column order: elements 0 to 2 are the first axis and 12 to 14 the
 * translation.
 */
#include "CameraObjects.h"

#include "ElementFactories.h"
#include "GameObject.h"

namespace {

float Dot(const vec3_t& a, const vec3_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

vec3_t Cross(const vec3_t& a, const vec3_t& b) {
    return vec3_t(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

} // namespace

void CameraEnableLights(CAMERA& cam, const GAME_OBJECT* object) {
    // Done before the early returns, so an object without bones, or a missing factory table,
    // leaves no light of the previous object on.
    cam.DisableObjectLights();
    cam.m_vLastLightPos.z = CAMERA::kNoLightZ;
    const CWBone* b = object ? object->GetBone(0) : nullptr;
    const CWElementFactories* factories = CWElementFactories::Current();
    if (!factories) return;
    const CWLightAccess& access = factories->LightAccess();
    if (!b || !access.worldPosition || !access.range || !access.setup) return;
    const vec3_t centre = TransformPoint(b->center, b->m_mWorld);
    const int32_t count = std::min(cam.m_nLightCount, CAMERA::kMaxLights);
    for (int32_t i = 0; i < count; ++i) {
        const CWLightSource* light = cam.m_pLights[i];
        if (!light) continue;
        const vec3_t pos = access.worldPosition(light);
        const float distance = (pos - centre).Len();
        // With range 50 and radius 5 a light at distance 54 is taken and one at 55 is not. The
        // negated test also skips a distance that is not a number.
        if (!(access.range(light) + b->radius > distance)) continue;
        // Overwritten by each accepted light, so the last one in list order remains; z stays at
        // kNoLightZ when none is accepted.
        cam.m_vLastLightPos = pos;
        access.setup(light, cam.m_nNextLight);
        ++cam.m_nNextLight;
    }
}

// Transposes the 3x3 part and rotates the negated translation by it. This is the inverse only for
// a rotation with a translation; a scaled matrix is not inverted by it.
CWMatrix MatrixInverseRigid(const CWMatrix& m) {
    CWMatrix r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r.m[col * 4 + row] = m.m[row * 4 + col];
    r.m[3] = r.m[7] = r.m[11] = 0;
    r.m[15] = 1;
    const vec3_t t(m.m[12], m.m[13], m.m[14]);
    for (int col = 0; col < 3; ++col)
        r.m[12 + col] = -Dot(t, vec3_t(m.m[col * 4], m.m[col * 4 + 1], m.m[col * 4 + 2]));
    return r;
}

// The up vector is normalised but not made perpendicular to the view direction, so the caller has
// to pass one that is, as the axes of a pure rotation are. The view looks along the negative of
// the third row.
void MatrixLookAt(CWMatrix& m, const vec3_t& eye, const vec3_t& target, const vec3_t& up) {
    vec3_t back = eye - target;
    back.Normalize();
    vec3_t u = up;
    u.Normalize();
    const vec3_t side = Cross(u, back);
    const vec3_t rows[3] = {side, u, back};
    for (int row = 0; row < 3; ++row) {
        m.m[row] = rows[row].x;
        m.m[4 + row] = rows[row].y;
        m.m[8 + row] = rows[row].z;
        m.m[12 + row] = -Dot(eye, rows[row]);
    }
}

// The rows of the transposed matrix are the axes of m: elements 0, 4, 8 give local X and 2, 6, 10
// local Z. An identity matrix gives eye (0, 0, 10), target (-1, 0, 10) and up (0, 0, 1).
void CameraLookFromMatrix(CAMERA& cam, const CWMatrix& m) {
    const vec3_t eye(m.m[12], m.m[13], m.m[14] + 10);
    const CWMatrix n = MatrixInverseRigid(m);
    const vec3_t target(eye.x - n.m[0], eye.y - n.m[4], eye.z - n.m[8]);
    const vec3_t up(n.m[2], n.m[6], n.m[10]);
    MatrixLookAt(cam.m_DrawCamera.m_Matrix, eye, target, up);
}

void CameraSetCamera(CAMERA& cam, const GAME_OBJECT* object) {
    const CWBone* b = object ? object->GetBone(0) : nullptr;
    if (!b) return;
    CWMatrix r;
    QuatToMatrix(b->rotation, r);
    // scale x rotation: the scale acts along the parent's axes.
    const float s[3] = {b->scale.x, b->scale.y, b->scale.z};
    CWMatrix m;
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            m.m[col * 4 + row] = s[row] * r.m[col * 4 + row];
    m.m[12] = b->position.x;
    m.m[13] = b->position.y;
    m.m[14] = b->position.z;
    CameraLookFromMatrix(cam, m);
}

double CameraGetCamera(const CAMERA& cam, vec3_t& position, vec3_t& rotation) {
    const CWMatrix& m = cam.m_DrawCamera.m_Matrix;
    position = vec3_t(m.m[12], m.m[13], m.m[14]);
    vec3_t angles;
    MatrixToEuler(m, angles);
    // The factor is 180 / pi, from radians to degrees.
    rotation = vec3_t(angles.x * 57.295776f, angles.y * 57.295776f, angles.z * 57.295776f);
    return cam.m_DrawCamera.m_fFov;
}
