#pragma once
#include <cstdint>

// What a scene light hands the renderer when it is switched on for an object.
struct CWLightParams {
    float position[4] = {0, 0, 0, 0}; // w 0: a direction, 1: a place
    float ambient[4] = {0, 0, 0, 0};
    float diffuse[4] = {0, 0, 0, 0};
    float specular[4] = {0, 0, 0, 0};
    float direction[3] = {0, 0, 0};
    float spotExponent = 0;
    float spotCutoff = 180;
    float constant = 1, linear = 0, quadratic = 0;
};

// Enables GL light glLight (GL_LIGHT0 + n) with these values; the position and the spot direction
// are taken under the current model-view matrix, as GL does.
void EnableGLLight(int32_t glLight, const CWLightParams& p);
