/*
 * Runs a fixed pool of particles whose records are reused from frame to frame. Update ages them,
 * restarts expired ones as the emission rate allows and hides the rest; Render turns those with
 * positive alpha into camera sprites. Positions are kept either in bone space or in the scene,
 * which decides how InitParticle places a particle and which matrix Render applies. Update has to
 * run before Render, since it captures the view used for scene-space particles. ReadXML and GetXML
 * carry the settings, while Clone copies the live particles too.
 */
#include "ParticleEmitter.h"

#include "BoneObject.h"
#include "Camera.h"
#include "Log.h"
#include "MatrixStack.h"
#include "Number.h"
#include "Random.h"
#include "TextureHost.h"
#include "XmlDocument.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const scProxyClass kParticleEmitterClass = {"CWParticleEmitter", scProxyTraits<LINK>::Class(),
                                            &scProxyUpcast<CWParticleEmitter, LINK>};

// The single-precision float nearest to 1 / 16383: a draw lies in [-1, 1.000061].
constexpr float kSpread = 6.103888e-05f;

// An initial value of 5 with a variation of 2 gives roughly 3 to 7. A variation of 0 returns the
// initial value but still uses up a random number.
float Spread(float initial, float variation) {
    const float r = float(RandomNext() - 16383) * kSpread;
    return initial + r * variation;
}

// The attribute names of a particle state, with the field each one sets.
struct CWStateField {
    const char* name;
    float CWParticleState::*field;
};
// In the order the writer puts them.
const CWStateField kStateFields[] = {
    {"x", &CWParticleState::x},         {"y", &CWParticleState::y},   {"z", &CWParticleState::z},
    {"dx", &CWParticleState::dx},       {"dy", &CWParticleState::dy}, {"dz", &CWParticleState::dz},
    {"r", &CWParticleState::r},         {"g", &CWParticleState::g},   {"b", &CWParticleState::b},
    {"a", &CWParticleState::a},         {"dr", &CWParticleState::dr}, {"dg", &CWParticleState::dg},
    {"db", &CWParticleState::db},       {"da", &CWParticleState::da}, {"size", &CWParticleState::size},
    {"dsize", &CWParticleState::dsize},
};

void ReadState(const CWXmlNode* element, CWParticleState& state) {
    for (const CWStateField& f : kStateFields)
        if (const char* v = element->GetAttributeValue(f.name)) state.*f.field = float(ParseFloat(v));
}

void WriteState(CWString& out, const char* name, const CWParticleState& state) {
    AppendF(out, "<%s ", name);
    for (const CWStateField& f : kStateFields)
        AppendF(out, "%s=\"%.8f\" ", f.name, double(state.*f.field));
    out += "/>";
    out += kXmlLineEnd;
}

} // namespace

const scProxyClass* scProxyTraits<CWParticleEmitter>::Class() {
    return &kParticleEmitterClass;
}

CWParticleEmitter::CWParticleEmitter(LINK*) : LINK(NoProxy{}) {
    MakeProxy(this);
}

CWParticleEmitter::~CWParticleEmitter() {
    Retire();
    if (m_nTexture > 0) g_TextureHost.ReleaseTexture(m_nTexture);
}

int32_t CWParticleEmitter::GetObjectClass() const {
    return OBJCLASS_PARTICLE_EMITTER;
}

// Absent attributes keep their present values, except that the rate returns to 100 and the count
// to 0. The bone check near the end needs the owner, so it is skipped for an emitter that is not
// attached yet.
void CWParticleEmitter::ReadXML(const CWXmlNode* element) {
    if (!element) return;
    if (const char* v = element->GetAttributeValue("parent_bone_id")) nptr = ParseInt(v);
    if (const char* v = element->GetAttributeValue("texture")) {
        // A second read would otherwise leave the earlier texture's reference held.
        if (m_nTexture > 0) g_TextureHost.ReleaseTexture(m_nTexture);
        m_nTexture = g_TextureHost.LoadTexture(v, 0);
    }
    struct {
        const char* name;
        float* field;
    } const floats[] = {{"grav_x", &grav_x}, {"grav_y", &grav_y}, {"grav_z", &grav_z}};
    for (const auto& f : floats)
        if (const char* v = element->GetAttributeValue(f.name)) *f.field = float(ParseFloat(v));
    if (const char* v = element->GetAttributeValue("lifetime")) lifetime = ParseInt(v);
    if (const char* v = element->GetAttributeValue("emitter_type")) emitter_type = ParseInt(v);
    const char* count = element->GetAttributeValue("particle_count");
    const char* rate = element->GetAttributeValue("particle_per_second");
    particle_per_second = rate ? float(ParseFloat(rate)) : 100.0f;
    for (const CWXmlNode* c = element->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (c->IsElement("initial_state"))
            ReadState(c, initial_state);
        else if (c->IsElement("variations"))
            ReadState(c, variations);
    }
    if (uptr && uptr->GetObjectClass() == OBJCLASS_GAME_OBJECT &&
        !static_cast<const CWBoneObject*>(uptr)->GetBone(nptr))
        WriteLogF("Particle emitter: parent_bone_id %d names no bone of its owner, bone 0 carries it", nptr);
    int32_t n = count ? ParseInt(count) : 0;
    if (n < 0) n = 0;
    if (n > kMaxParticles) {
        WriteLogF("Particle emitter: particle_count %d cut to %d", n, kMaxParticles);
        n = kMaxParticles;
    }
    SetParticleCount(n);
}

void CWParticleEmitter::SetParticleCount(int32_t n) {
    n = std::clamp(n, 0, kMaxParticles);
    if (n == particle_count) return;
    // Replaces all records, living ones included. Their death time of 0 makes them free for
    // re-emission at the next update with a nonzero time.
    m_pParticles.assign(size_t(n), CWParticle());
    particle_count = n;
}

void CWParticleEmitter::InitParticle(CWParticle& p) {
    CWParticleState& s = p.s;
    const CWParticleState& i = initial_state;
    const CWParticleState& v = variations;
    // Copied whole first because size, dsize and da get no spread below.
    s = i;
    s.x = Spread(i.x, v.x);
    s.y = Spread(i.y, v.y);
    s.z = Spread(i.z, v.z);
    // Scene-space particles take the bone's place and orientation once, at birth. The velocity is
    // only rotated, since a translation would falsify a direction.
    if (!(emitter_type & EMITTER_OBJECT_SPACE)) {
        const CWBone* b = GetCarryingBone(this);
        const CWMatrix w = b ? b->m_mWorld : CWMatrix();
        const vec3_t at = TransformPoint(vec3_t(s.x, s.y, s.z), w);
        s.x = at.x;
        s.y = at.y;
        s.z = at.z;
        s.dx = Spread(i.dx, v.dx);
        s.dy = Spread(i.dy, v.dy);
        s.dz = Spread(i.dz, v.dz);
        const vec3_t d = RotateVector(vec3_t(s.dx, s.dy, s.dz), w);
        s.dx = d.x;
        s.dy = d.y;
        s.dz = d.z;
    } else {
        s.dx = Spread(i.dx, v.dx);
        s.dy = Spread(i.dy, v.dy);
        s.dz = Spread(i.dz, v.dz);
    }
    s.r = Spread(i.r, v.r);
    s.g = Spread(i.g, v.g);
    s.b = Spread(i.b, v.b);
    s.a = Spread(i.a, v.a);
    s.dr = Spread(i.dr, v.dr);
    s.dg = Spread(i.dg, v.dg);
    s.db = Spread(i.db, v.db);
    p.m_nBirth = int32_t(m_nTime);
    // Assumes birth at the current time; Update replaces this for particles started partway
    // through a step.
    p.m_nDeath = m_nTime + uint32_t(std::max(lifetime, 0));
}

void CWParticleEmitter::AdvanceParticle(CWParticle& p, uint32_t dt) const {
    CWParticleState& s = p.s;
    const float t = float(dt);
    s.r += s.dr * t;
    s.g += s.dg * t;
    s.b += s.db * t;
    s.a += s.da * t;
    // Position moves by the old velocity before gravity changes it: dx 2 and grav_x 1 over 10 ms
    // add 20 to x and leave dx at 12.
    s.x += s.dx * t;
    s.y += s.dy * t;
    s.z += s.dz * t;
    s.dx += grav_x * t;
    s.dy += grav_y * t;
    s.dz += grav_z * t;
    s.size += s.dsize * t;
}

void CWParticleEmitter::Update(int32_t time) {
    if (time == 0) {
        LINK::Update(time);
        return;
    }
    const float* view = MatrixStack().Top(CWMatrixStack::MODELVIEW);
    std::copy(view, view + 16, m_mModelView.m);
    const uint32_t now = uint32_t(time);
    m_nTime = now;
    // A negative lifetime counts as 0 rather than as no limit at all.
    const uint32_t life = uint32_t(std::max(lifetime, 0));
    // A long gap is cut to one lifetime, which also limits the emission below: going from 1000 to
    // 5000 with a lifetime of 2000 gives dt 2000.
    const uint32_t dt = std::min(now - m_nLastTime, life);

    float f = 0;
    if (m_nLastTime != 0) {
        // The fraction is carried so that slow rates still emit: carry 0.5 plus 100 per second
        // over 16 ms gives 2.1, so 2 start now and 0.1 waits. The first update instead asks for a
        // full second's worth at once.
        f = m_fEmitCarry + particle_per_second * float(dt) * 0.001f;
    } else {
        f = particle_per_second;
    }
    // A negative or absurd rate emits nothing or fills the pool; never an undefined conversion.
    const uint32_t e = !(f > 0) ? 0u : f >= 4294967040.0f ? 4294967040u : uint32_t(f);
    if (m_nLastTime != 0) m_fEmitCarry = f - float(e);

    uint32_t n = e;
    for (CWParticle& p : m_pParticles) {
        AdvanceParticle(p, dt);
        if (!(now > p.m_nDeath)) continue;
        if (n != 0) {
            InitParticle(p);
            // Spreads the births over the step: with e 4 and dt 20, n runs from 4 to 1 and t is
            // 20, 15, 10, 5. The product is 64-bit so it cannot overflow, and e is at least 1
            // because n is not 0.
            const uint32_t t = uint32_t((uint64_t(n) * dt) / e);
            AdvanceParticle(p, t);
            // The lifetime counts from the birth moment, t before now; t never exceeds dt and
            // therefore never exceeds life.
            p.m_nDeath = now + life - t;
            --n;
        } else {
            // Nothing is left to emit: zero alpha hides the record and a zero rate stops it fading
            // back in. It stays expired and available to later updates.
            p.s.a = 0;
            p.s.da = 0;
        }
    }
    m_nLastTime = now;
    LINK::Update(time);
}

void CWParticleEmitter::Render(int32_t time) {
    const CWBone* b = GetCarryingBone(this);
    const CWMatrix bone = b ? b->m_mModelView : CWMatrix();
    const float* c = bone.m;
    // The length of the first three matrix elements serves as one scale for the sprite, so a bone
    // scaled evenly by 2 doubles its size.
    const float scale = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    const CWMatrix& m = (emitter_type & EMITTER_OBJECT_SPACE) ? bone : m_mModelView;
    const bool bAlpha = (emitter_type & EMITTER_ALPHA_BLEND) != 0;
    CAMERA& cam = camera();
    for (const CWParticle& p : m_pParticles) {
        if (!(p.s.a > 0)) continue;
        const vec3_t eye = TransformPoint(vec3_t(p.s.x, p.s.y, p.s.z), m);
        const float colour[4] = {p.s.r, p.s.g, p.s.b, p.s.a};
        cam.AddSprite(eye, colour, m_nTexture, p.s.size * scale, bAlpha);
    }
    LINK::Render(time);
}

void CWParticleEmitter::Reset() {
    // Zero marks the next update as the first. m_nTime must be cleared before the loop, because
    // InitParticle stamps birth and death from it.
    m_nLastTime = 0;
    m_nTime = 0;
    for (CWParticle& p : m_pParticles)
        InitParticle(p);
}

CWString CWParticleEmitter::GetXML() {
    CWString name;
    if (const CWTexture* t = g_TextureHost.GetTexture(m_nTexture)) {
        name = t->m_strName.c_str();
        name += ".";
        // Three characters go into a zeroed buffer of four, so the text is terminated even if the
        // source is not.
        char format[4] = {};
        std::memcpy(format, t->m_szFormat, 3);
        name += format;
    }
    CWString out;
    AppendF(out, "<particle_emitter parent_bone_id=\"%i\" texture=\"%s\" ", nptr, name.c_str());
    AppendF(out, "grav_x=\"%0.8f\" grav_y=\"%0.8f\" grav_z=\"%0.8f\" ", double(grav_x), double(grav_y),
            double(grav_z));
    AppendF(out, "lifetime=\"%i\" emitter_type=\"%i\" particle_count=\"%i\" particle_per_second=\"%0.8f\" >",
            lifetime, emitter_type, particle_count, double(particle_per_second));
    out += kXmlLineEnd;
    WriteState(out, "initial_state", initial_state);
    WriteState(out, "variations", variations);
    out += "</particle_emitter>";
    out += kXmlLineEnd;
    return out;
}

LINK* CWParticleEmitter::Clone() {
    CWParticleEmitter* p = new CWParticleEmitter(nullptr);
    p->particle_count = particle_count;
    p->m_nLastTime = m_nLastTime;
    p->m_nTime = m_nTime;
    p->m_nTexture = m_nTexture;
    // Each emitter releases the texture in its destructor, so the copy needs a reference of its
    // own.
    if (m_nTexture > 0)
        if (CWTexture* t = g_TextureHost.GetTexture(m_nTexture)) ++t->m_nRefCount;
    p->m_fEmitCarry = m_fEmitCarry;
    p->particle_per_second = particle_per_second;
    p->m_pParticles = m_pParticles;
    p->initial_state = initial_state;
    p->grav_x = grav_x;
    p->grav_y = grav_y;
    p->grav_z = grav_z;
    p->emitter_type = emitter_type;
    p->lifetime = lifetime;
    p->variations = variations;
    return p;
}
