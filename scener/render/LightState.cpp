/*
 * Switches on one fixed-function GL light and overwrites all its parameters, so no value carries
 * over from its previous use.
 */
#include "LightState.h"

#include <GL/gl.h>

void EnableGLLight(int32_t glLight, const CWLightParams& p) {
    const GLenum light = static_cast<GLenum>(glLight);
    glEnable(light);
    glLightfv(light, GL_POSITION, p.position);
    glLightfv(light, GL_AMBIENT, p.ambient);
    glLightfv(light, GL_DIFFUSE, p.diffuse);
    glLightfv(light, GL_SPECULAR, p.specular);
    glLightfv(light, GL_SPOT_DIRECTION, p.direction);
    glLightf(light, GL_SPOT_EXPONENT, p.spotExponent);
    // GL takes 180 as no cone at all; other values must lie between 0 and 90.
    glLightf(light, GL_SPOT_CUTOFF, p.spotCutoff);
    glLightf(light, GL_CONSTANT_ATTENUATION, p.constant);
    glLightf(light, GL_LINEAR_ATTENUATION, p.linear);
    glLightf(light, GL_QUADRATIC_ATTENUATION, p.quadratic);
}
