// Skinned shadow casters: the CPU cost per frame of skinning, silhouettes and extrusion for 50
// casters of 2,000 vertices each (no GL), with the silhouette found every 100 ms as the game does
// and, beside it, found again every frame; and the frame time of 10 such casters drawn with their
// shadows on an offscreen GL context (llvmpipe here).
#include "Camera.h"
#include "GLTestContext.h"
#include "GameObject.h"
#include "Lod2.h"
#include "MaterialHost.h"
#include "MatrixStack.h"
#include "RenderFixtures.h"
#include "ShadowMesh.h"
#include "TextureHost.h"
#include "XmlDocument.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace fixtures;

namespace {

constexpr int kRings = 40, kSegments = 50; // 2,000 vertices, 3,900 triangles
constexpr int kBones = 4;
constexpr float kHeight = 200, kRadius = 20;

// An upright tube on four bones stacked up its height; each ring is shared by the two nearest bones.
ShadowSpec MakeTube(bool bMaterial) {
    ShadowSpec s;
    s.bones = kBones;
    if (bMaterial) s.materials = {"red"};
    const float step = kHeight / float(kBones);
    for (int r = 0; r < kRings; ++r) {
        const float y = kHeight * float(r) / float(kRings - 1);
        const float at = y / step - 0.5f;
        const int b0 = std::clamp(int(std::floor(at)), 0, kBones - 1), b1 = std::min(b0 + 1, kBones - 1);
        const float w1 = std::clamp(at - float(b0), 0.0f, 1.0f);
        for (int k = 0; k < kSegments; ++k) {
            const float a = 6.2831853f * float(k) / kSegments;
            s.vertices.push_back({kRadius * std::cos(a), y, kRadius * std::sin(a)});
            s.normals.push_back({std::cos(a), 0, std::sin(a)});
            s.weights.insert(s.weights.end(), {{b0, 1 - w1}, {b1, w1}, {0, 0}, {0, 0}});
        }
    }
    for (int r = 0; r + 1 < kRings; ++r)
        for (int k = 0; k < kSegments; ++k) {
            const int32_t a = r * kSegments + k, b = r * kSegments + (k + 1) % kSegments;
            const int32_t c = a + kSegments, d = b + kSegments;
            s.triangles.push_back({a, c, b});
            s.triangles.push_back({b, c, d});
        }
    if (bMaterial) {
        s.flags = 1;
        s.uvSets = {std::vector<float>(s.triangles.size() * 6, 0.5f)};
    }
    // Bind matrices: from the mesh into each bone's space (the bone stands at its height).
    for (int b = 0; b < kBones; ++b)
        for (int i = 0; i < 16; ++i)
            s.matrices.push_back(i == 13 ? -step * float(b) : (i % 5 == 0 ? 1.0f : 0.0f));
    return s;
}

// One caster: an owner whose four bones stand on each other, bending a little more every frame.
struct Caster {
    std::unique_ptr<GAME_OBJECT> owner = std::make_unique<GAME_OBJECT>();
    CWShadowCastLod* lod = nullptr;

    Caster(vec3_t place) {
        owner->SetBoneCount(kBones);
        for (int b = 0; b < kBones; ++b) {
            owner->m_pBones[b].position = b == 0 ? place : vec3_t(0, kHeight / kBones, 0);
            owner->m_pBones[b].parent_bone_id = b - 1;
        }
        owner->m_pBones[0].center = vec3_t(0, kHeight / 2, 0);
        owner->m_fDepth = 100;
        lod = new CWShadowCastLod(nullptr);
        owner->Attach(lod);
        CWXmlDocument doc;
        doc.Parse("<Shadow_Cast_Lod meatname=\"tube.meat\"/>");
        if (!lod->ReadXML(doc.GetDocumentElement())) std::abort();
    }
    void Pose(int frame) {
        for (int b = 1; b < kBones; ++b)
            owner->m_pBones[b].SetRotationEuler(0, 0, 10.0f * std::sin(0.05f * float(frame + b)));
        owner->m_pBones[0].CalcWorld(owner->m_pBones, kBones);
        for (int b = 1; b < kBones; ++b)
            owner->m_pBones[b].CalcWorld(owner->m_pBones, kBones);
    }
};

struct Casters {
    TempDir dir;
    std::vector<std::unique_ptr<Caster>> casters;
    // The material's texture needs a GL context: without one the tube has no material.
    Casters(int n, bool bMaterial) {
        dir.Write("red.tga", MakeSolidTga(2, 2, 200, 60, 40));
        MatSpec red;
        red.flags = 1;
        red.textures = {"red.tga"};
        dir.Write("red.mat", MakeMat(red));
        dir.Write("tube.meat", MakeShadowMeat(MakeTube(bMaterial)));
        for (int i = 0; i < n; ++i)
            casters.push_back(
                std::make_unique<Caster>(vec3_t(-400 + 80 * float(i % 10), -100, -600 - 80 * float(i / 10))));
    }
    // Skinning, silhouettes (as the throttle allows at this wall time) and extrusion of every caster.
    int Frame(CAMERA& cam, int frame, uint32_t wall) {
        cam.m_nShadowTriangleCount = 0;
        const vec3_t light(-1000, 2000, 500);
        int edges = 0;
        for (auto& c : casters) {
            c->Pose(frame);
            c->lod->Skin();
            c->lod->BuildShadowVolume(cam, light, wall);
            edges += c->lod->m_nEdgeCount;
        }
        return edges;
    }
};

void CpuFrames(benchmark::State& state, uint32_t wallStep) {
    Casters scene(50, false);
    CAMERA cam;
    int frame = 0, edges = 0;
    uint32_t wall = 0x00A00000u;
    for (auto _ : state) {
        edges = scene.Frame(cam, frame++, wall += wallStep);
        benchmark::DoNotOptimize(cam.m_ShadowTriangles.get());
    }
    state.counters["edges"] = edges;
    state.counters["volume_triangles"] = cam.m_nShadowTriangleCount;
    state.counters["wanted_triangles"] = 2.0 * edges;
}

// 50 frames a second: the silhouette is found on every sixth frame.
void BM_FiftyCastersCpu_AtTheThrottle(benchmark::State& state) {
    CpuFrames(state, 20);
}
BENCHMARK(BM_FiftyCastersCpu_AtTheThrottle)->Unit(benchmark::kMillisecond);

// The worst frame: every silhouette found again.
void BM_FiftyCastersCpu_EveryFrameFound(benchmark::State& state) {
    CpuFrames(state, 101);
}
BENCHMARK(BM_FiftyCastersCpu_EveryFrameFound)->Unit(benchmark::kMillisecond);

// The skinning alone, for the breakdown.
void BM_FiftyCastersCpu_SkinningOnly(benchmark::State& state) {
    Casters scene(50, false);
    int frame = 0;
    for (auto _ : state)
        for (auto& c : scene.casters) {
            c->Pose(frame++);
            c->lod->Skin();
        }
}
BENCHMARK(BM_FiftyCastersCpu_SkinningOnly)->Unit(benchmark::kMillisecond);

// Ten casters drawn, their volumes built and the stencil pass run, at 800 x 600 on the GL at hand.
void BM_TenCastersGL(benchmark::State& state) {
    static GLTestContext* gl = new GLTestContext(800, 600);
    if (!gl->Ok()) {
        state.SkipWithError("no GL context");
        return;
    }
    CAMERA cam; // the renderer of this run (camera() while it lives)
    cam.CreateContext(gl, 800, 600);
    {
        Casters scene(10, true);
        CWMatrixStack& stack = MatrixStack();
        stack.Reset();
        stack.MatrixMode(CWMatrixStack::PROJECTION);
        stack.Perspective(40, 4.0 / 3.0, 1, 20000);
        stack.MatrixMode(CWMatrixStack::MODELVIEW);
        int frame = 0;
        uint32_t wall = 0x00A00000u;
        for (auto _ : state) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            stack.LoadIdentity();
            scene.Frame(cam, frame++, wall += 20);
            for (auto& c : scene.casters)
                c->lod->CWLod2::Render(1);
            cam.DrawShadowPass();
            glFinish();
        }
        g_ShadowMeshCache.Clear();
        g_MaterialHost.Clear();
        g_TextureHost.Clear();
    }
    cam.DeleteContext();
}
BENCHMARK(BM_TenCastersGL)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
