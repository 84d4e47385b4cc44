#pragma once
#include "Camera.h"
#include "Vector.h"

#include <cstdint>

class GAME_OBJECT;

// What the renderer needs of a light source to switch it on for an object; the light-source
// component registers it in the element factories (ElementFactories.h). Without it no listed light
// is considered.
struct CWLightAccess {
    // The light's position in world space: its bone's world matrix times its position.
    vec3_t (*worldPosition)(const CWLightSource* light) = nullptr;
    float (*range)(const CWLightSource* light) = nullptr;
    // Enables GL light glLight and sets its position, colours, spot and attenuation under the
    // model-view matrix of the light's bone (pushed and popped around it).
    void (*setup)(const CWLightSource* light, int32_t glLight) = nullptr;
};

// The renderer's operations that take scene objects.
// Switches on the listed lights that reach the object (range plus the object's radius greater than
// the distance), numbered from GL_LIGHT0; the lights of the previous object go off first.
void CameraEnableLights(CAMERA& cam, const GAME_OBJECT* object);
// Looks along the negative local X axis of the object's bone 0 from 10 units above it, local Z up.
void CameraSetCamera(CAMERA& cam, const GAME_OBJECT* object);
// The drawing camera's position and Euler angles in degrees; returns the field of view.
double CameraGetCamera(const CAMERA& cam, vec3_t& position, vec3_t& rotation);

// Matrix operations of the drawing camera.
CWMatrix MatrixInverseRigid(const CWMatrix& m);
// Rows side, up, back and the translation; elements 3, 7, 11 and 15 stay.
void MatrixLookAt(CWMatrix& m, const vec3_t& eye, const vec3_t& target, const vec3_t& up);
void CameraLookFromMatrix(CAMERA& cam, const CWMatrix& m);
