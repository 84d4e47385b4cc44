/*
 * Describes a fixed-function light on a bone, from its XML element to the parameters handed to
 * OpenGL. ReadXML fills the fields and derives m_fRange from the attenuation; each Update then
 * puts the light on the camera's list. The free functions LightWorldPosition, LightRange and
 * LightSetup give the renderer what it needs through a table of pointers. Position and direction
 * are kept in the bone's space, so the bone's matrices are applied at the moment of use.
 */
#include "LightSource.h"

#include "BoneObject.h"
#include "Camera.h"
#include "LightState.h"
#include "Log.h"
#include "MatrixStack.h"
#include "Number.h"
#include "Sphere.h"
#include "XmlDocument.h"

#include <cmath>
#include <cstring>

namespace {

const scProxyClass kLightSourceClass = {"CWLightSource", scProxyTraits<LINK>::Class(),
                                        &scProxyUpcast<CWLightSource, LINK>};

// The array parameters are really pointers, so the size is spelled out; sizeof(to) would give the
// size of a pointer.
void CopyColour(float to[4], const float from[4]) {
    std::memcpy(to, from, 4 * sizeof(float));
}

} // namespace

vec3_t LightWorldPosition(const CWLightSource* light) {
    return light->WorldPosition();
}

float LightRange(const CWLightSource* light) {
    return light->m_fRange;
}

void LightSetup(const CWLightSource* light, int32_t glLight) {
    CWLightParams p;
    p.position[0] = light->position.x;
    p.position[1] = light->position.y;
    p.position[2] = light->position.z;
    p.position[3] = light->light_type;
    CopyColour(p.ambient, light->ambient);
    CopyColour(p.diffuse, light->diffuse);
    CopyColour(p.specular, light->specular);
    p.direction[0] = light->direction.x;
    p.direction[1] = light->direction.y;
    p.direction[2] = light->direction.z;
    p.spotExponent = light->spot_exp;
    p.spotCutoff = light->spread_angle;
    p.constant = light->att_constant;
    p.linear = light->att_linear;
    p.quadratic = light->att_quad;
    CWMatrixStack& stack = MatrixStack();
    stack.Push();
    // OpenGL transforms a light's position and spot direction by the model-view matrix current
    // when they are set. Loading the bone's matrix around the call lets the fields go in
    // untransformed; without a carrying bone the caller's matrix applies.
    if (const CWBone* b = GetCarryingBone(light)) stack.Load(b->m_mModelView.m);
    EnableGLLight(glLight, p);
    stack.Pop();
}

const scProxyClass* scProxyTraits<CWLightSource>::Class() {
    return &kLightSourceClass;
}

// The owner argument is ignored on purpose of attachment: AppendLink refuses a link that already
// has a uptr, and sets it itself on taking the link.
CWLightSource::CWLightSource(LINK*) : LINK(NoProxy{}) {
    MakeProxy(this);
}

CWLightSource::~CWLightSource() {
    Retire();
}

int32_t CWLightSource::GetObjectClass() const {
    return OBJCLASS_LIGHT_SOURCE;
}

vec3_t CWLightSource::WorldPosition() const {
    const CWBone* b = GetCarryingBone(this);
    // Without a carrying bone the position already counts as world coordinates.
    return b ? TransformPoint(position, b->m_mWorld) : position;
}

void CWLightSource::ReadXML(const CWXmlNode* element) {
    if (!element) return;
    if (const char* v = element->GetAttributeValue("owner_bone_id")) nptr = ParseInt(v);
    struct {
        const char* name;
        float* field;
    } const floats[] = {{"light_type", &light_type},     {"att_constant", &att_constant},
                        {"att_linear", &att_linear},     {"att_quad", &att_quad},
                        {"spread_angle", &spread_angle}, {"spot_exp", &spot_exp}};
    // An attribute that is absent leaves its field as it was, so defaults survive a sparse
    // element.
    for (const auto& f : floats)
        if (const char* v = element->GetAttributeValue(f.name)) *f.field = float(ParseFloat(v));
    for (const CWXmlNode* c = element->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (c->IsElement("position"))
            position = ReadVec3XML(c);
        else if (c->IsElement("direction"))
            direction = ReadVec3XML(c);
        else if (c->IsElement("ambient"))
            ReadColorXML(c, ambient);
        else if (c->IsElement("diffuse"))
            ReadColorXML(c, diffuse);
        else if (c->IsElement("specular"))
            ReadColorXML(c, specular);
    }
    // Has to follow the attribute loop, since the range depends on the three attenuation values
    // just read.
    CalcRange();
    // Such a light is never switched on; worth one line for the author.
    if (std::isnan(m_fRange)) WriteLog("Light source: its attenuation never reaches 20, the light stays off");
}

// Solves att_quad * d * d + att_linear * d + att_constant = 20 for d. With constant 1, linear 0
// and quad 0.19 the root is 3.8, and 3.8 / 0.38 gives 10; with constant 1 and linear 0.5 alone it
// is 19 / 0.5 = 38. A constant sum has no solution and gets 10000. A negative value under the
// root, as with 25, 0 and 1, gives NaN. Code that changes the attenuation must call this again.
void CWLightSource::CalcRange() {
    if (att_quad != 0)
        m_fRange = (std::sqrt(att_linear * att_linear - 4 * att_quad * (att_constant - 20)) - att_linear) /
                   (2 * att_quad);
    else if (att_linear != 0)
        m_fRange = (20 - att_constant) / att_linear;
    else
        m_fRange = 10000;
}

CWString CWLightSource::GetXML() {
    CWString out;
    AppendF(
        out,
        "<light_source owner_bone_id=\"%i\" light_type=\"%.0f\" att_constant=\"%.4f\" att_linear=\"%.4f\" "
        "att_quad=\"%.4f\" spread_angle=\"%.4f\" spot_exp=\"%.4f\" >",
        nptr, double(light_type), double(att_constant), double(att_linear), double(att_quad),
        double(spread_angle), double(spot_exp));
    out += WriteVec3XML("position", position);
    // LightSetup passes direction on as the spot direction, which OpenGL uses only for positional
    // lights, so other types are written without it.
    if (light_type == 1.0f) out += WriteVec3XML("direction", direction);
    out += WriteColorXML("ambient", ambient);
    out += WriteColorXML("diffuse", diffuse);
    out += WriteColorXML("specular", specular);
    out += "</light_source>";
    out += kXmlLineEnd;
    return out;
}

// Owner, bone index, chain and controllers are not copied: the result is a detached light on bone
// 0. The range is copied along with the attenuation, so CalcRange need not run again.
LINK* CWLightSource::Clone() {
    CWLightSource* p = new CWLightSource(nullptr);
    CopyColour(p->ambient, ambient);
    CopyColour(p->diffuse, diffuse);
    CopyColour(p->specular, specular);
    p->spread_angle = spread_angle;
    p->spot_exp = spot_exp;
    p->position = position;
    p->light_type = light_type;
    p->direction = direction;
    p->att_constant = att_constant;
    p->att_linear = att_linear;
    p->att_quad = att_quad;
    p->m_fRange = m_fRange;
    return p;
}

void CWLightSource::Update(int32_t time) {
    camera().AddLight(this);
    LINK::Update(time);
}

void CWLightSource::Render(int32_t time) {
    CWMatrixStack& stack = MatrixStack();
    stack.Push();
    if (const CWBone* b = GetCarryingBone(this)) stack.Load(b->m_mModelView.m);
    stack.Translate(position.x, position.y, position.z);
    DrawSphere(0.2);
    // The matrix is restored before LINK::Render, so controllers and later links do not inherit
    // the light's offset.
    stack.Pop();
    LINK::Render(time);
}

void SetLightParam(LINK* object, int32_t param, const vec3_t& vp) {
    if (!object) return;
    // The search starts behind the object and does not look at uptr, so it can find a light
    // belonging to another object attached further along the chain.
    LINK* link = object->lptr;
    while (link && link->GetObjectClass() != OBJCLASS_LIGHT_SOURCE)
        link = link->lptr;
    if (!link) return;
    // The cast relies on the class id: whatever reports OBJCLASS_LIGHT_SOURCE must be a
    // CWLightSource.
    CWLightSource* light = static_cast<CWLightSource*>(link);
    float* colour = param == SET_DIFFUSE_VALUE    ? light->diffuse
                    : param == SET_AMBIENT_VALUE  ? light->ambient
                    : param == SET_SPECULAR_VALUE ? light->specular
                                                  : nullptr;
    if (!colour) return;
    colour[0] = vp.x;
    colour[1] = vp.y;
    colour[2] = vp.z;
}
