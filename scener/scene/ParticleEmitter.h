#pragma once
#include "Link.h"
#include "Vector.h"

#include <cstdint>
#include <vector>

class CWXmlNode;

// One particle, and also the shape of the emitter's start state and random spreads.
struct CWParticleState {
    float r = 0, g = 0, b = 0, a = 0;
    float dr = 0, dg = 0, db = 0, da = 0; // per millisecond
    float x = 0, y = 0, z = 0;
    float dx = 0, dy = 0, dz = 0; // units per millisecond
    float size = 0, dsize = 0;
};

struct CWParticle {
    int32_t m_nBirth = 0;
    uint32_t m_nDeath = 0; // free for re-emission once the scene time is past it
    CWParticleState s;
};

// emitter_type flags.
enum : int32_t {
    EMITTER_ALPHA_BLEND = 1,  // set: normal blending; clear: additive
    EMITTER_OBJECT_SPACE = 2, // set: particles follow the bone; clear: placed in the scene at birth
};

// A fixed pool of particles on a bone of its owner: each update ages them and re-emits dead
// records at particle_per_second; each render queues the visible ones as sprites.
class CWParticleEmitter : public LINK {
  public:
    // A pool larger than this is refused (an empty pool) with a log text.
    static constexpr int32_t kMaxParticles = 65536;

    explicit CWParticleEmitter(LINK* pOwner);
    ~CWParticleEmitter() override;

    int32_t GetObjectClass() const override;
    CWString GetXML() override;
    LINK* Clone() override;
    void Render(int32_t time) override;
    void Update(int32_t time) override;

    void ReadXML(const CWXmlNode* element);
    // A pool of n zeroed records (dead and invisible); an equal n changes nothing.
    void SetParticleCount(int32_t n);
    void InitParticle(CWParticle& p);
    void AdvanceParticle(CWParticle& p, uint32_t dt) const;
    // Back to the state before the first update, every record freshly started.
    void Reset();

    int32_t particle_count = 0;
    uint32_t m_nLastTime = 0;
    uint32_t m_nTime = 0;
    int32_t m_nTexture = 0;
    float m_fEmitCarry = 0;
    float particle_per_second = 100.0f;
    std::vector<CWParticle> m_pParticles;
    CWParticleState initial_state;
    float grav_x = 0, grav_y = 0, grav_z = 0;
    int32_t emitter_type = 0;
    int32_t lifetime = 0;
    CWParticleState variations;
    CWMatrix m_mModelView; // the view at the last update, for world-space particles
};

template <> struct scProxyTraits<CWParticleEmitter> { static const scProxyClass* Class(); };
