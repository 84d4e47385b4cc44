// The scene pass over many static objects, octree culling against testing every object, and the
// transparent path at its full queue.
#include "Camera.h"
#include "GLTestContext.h"
#include "GameObject.h"
#include "MatrixStack.h"
#include "Scene.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

constexpr int kStaticObjects = 2000;

// The context and the renderer the scene draws through, for the whole run.
GLTestContext& Context() {
    static GLTestContext* gl = new GLTestContext(256, 192);
    static CAMERA* renderer = new CAMERA;
    (void)renderer;
    return *gl;
}

// The scene pass's services: no input to poll.
struct NoInput : IScenePass {
    void PollInput() override {}
};
NoInput g_NoInput;

void LookDownMinusZ() {
    CWMatrixStack& stack = MatrixStack();
    stack.Reset();
    stack.MatrixMode(CWMatrixStack::PROJECTION);
    stack.Perspective(40, 4.0 / 3.0, 1, 20000);
    stack.MatrixMode(CWMatrixStack::MODELVIEW);
}

// 2000 small static objects standing in 100 groups (props of a room) on a wide floor in front of
// the camera, of which the view sees about a tenth.
struct StaticScene {
    std::unique_ptr<SCENE> scene = std::make_unique<SCENE>(&g_NoInput);
    int visible = 0;
    StaticScene() {
        LookDownMinusZ();
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> gx(-20000, 20000), gy(-300, 300), gz(-8000, -100),
            spread(-40, 40), half(1, 8);
        vec3_t group;
        for (int i = 0; i < kStaticObjects; ++i) {
            if (i % 20 == 0) group = vec3_t(gx(rng), gy(rng), gz(rng));
            auto* o = new GAME_OBJECT;
            o->SetBoneCount(1);
            CWBone& b = o->m_pBones[0];
            b.position = vec3_t(group.x + spread(rng), group.y + spread(rng), group.z + spread(rng));
            b.bbox = vec3_t(half(rng), half(rng), half(rng));
            b.radius = b.bbox.Len();
            scene->Add(o, 0);
        }
        scene->BuildOctree(true);
        scene->CalcFrustum();
        for (int i = 0; i < kStaticObjects; ++i)
            visible += scene->IsObjectVisible(scene->m_StaticObjects[i]) != FRUSTUM_OUTSIDE;
    }
    ~StaticScene() {
        scene->Delete(7);
        scene->DispatchMessages();
    }
};

StaticScene& Statics() {
    Context();
    static StaticScene* s = new StaticScene;
    return *s;
}

// The octree part of the walk without the updates.
int CountOctree(const SCENE& s, const CWOctreeNode& node, uint32_t planes) {
    if (planes && s.m_Planes.BoxInFrustumMasked(node.m_vCenter, node.m_fSize, node.m_fSize, node.m_fSize,
                                                planes) == FRUSTUM_OUTSIDE)
        return 0;
    if (planes == 0) return node.m_nSubtreeCount;
    int n = 0;
    for (int32_t i = 0; i < node.m_nCount; ++i)
        n += s.IsObjectVisible(node.m_ppFirst[i]) != FRUSTUM_OUTSIDE;
    for (const auto& child : node.m_pChildren)
        if (child) n += CountOctree(s, *child, planes);
    return n;
}

void BM_CullOctree(benchmark::State& state) {
    StaticScene& st = Statics();
    for (auto _ : state)
        benchmark::DoNotOptimize(CountOctree(*st.scene, st.scene->m_Octree.m_Root, 0x3F));
    state.counters["visible"] = st.visible;
    // The walk finds what testing every object finds.
    state.counters["found"] = CountOctree(*st.scene, st.scene->m_Octree.m_Root, 0x3F);
}
BENCHMARK(BM_CullOctree);

void BM_CullBruteForce(benchmark::State& state) {
    StaticScene& st = Statics();
    const SCENE& s = *st.scene;
    for (auto _ : state) {
        int n = 0;
        for (int32_t i = 0; i < s.m_StaticObjects.GetCount(); ++i)
            n += s.IsObjectVisible(s.m_StaticObjects[i]) != FRUSTUM_OUTSIDE;
        benchmark::DoNotOptimize(n);
    }
    state.counters["visible"] = st.visible;
}
BENCHMARK(BM_CullBruteForce);

// Culling with the updates and draws of the visible objects, as the scene pass does it.
void BM_StaticWalkOctree(benchmark::State& state) {
    StaticScene& st = Statics();
    for (auto _ : state)
        st.scene->RenderOctreeNode(st.scene->m_Octree.m_Root, false);
}
BENCHMARK(BM_StaticWalkOctree);

void BM_StaticWalkBruteForce(benchmark::State& state) {
    StaticScene& st = Statics();
    SCENE& s = *st.scene;
    for (auto _ : state) {
        for (int32_t i = 0; i < s.m_StaticObjects.GetCount(); ++i) {
            GAME_OBJECT* o = s.m_StaticObjects[i];
            if (s.IsObjectVisible(o) == FRUSTUM_OUTSIDE) continue;
            o->Update(g_nSceneTime);
            o->Render(g_nSceneTime);
        }
    }
}
BENCHMARK(BM_StaticWalkBruteForce);

// The whole scene pass (clock, delivery, walk, transparent pass, interface pass).
void BM_ScenePass(benchmark::State& state) {
    StaticScene& st = Statics();
    LookDownMinusZ();
    for (auto _ : state) {
        st.scene->RunFrame();
        glFinish();
    }
    state.counters["visible"] = st.visible;
}
BENCHMARK(BM_ScenePass)->Unit(benchmark::kMicrosecond);

// A full transparent queue: 10000 triangles queued, sorted and drawn.
void BM_TransparentPass(benchmark::State& state) {
    Context();
    LookDownMinusZ();
    CAMERA& cam = camera();
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> xy(-50, 50), z(-200, -5);
    std::vector<vec3_t> corners;
    for (int i = 0; i < CAMERA::kMaxTransparent * 3; ++i)
        corners.emplace_back(xy(rng), xy(rng), z(rng));
    const float uv[6] = {0, 0, 1, 0, 0, 1};
    for (auto _ : state) {
        cam.ClearTransparent();
        for (int i = 0; i < CAMERA::kMaxTransparent; ++i)
            cam.AddTransparentTriangle(corners[3 * i], corners[3 * i + 1], corners[3 * i + 2], uv, 0);
        MatrixStack().LoadIdentity();
        cam.DrawTransparent();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * CAMERA::kMaxTransparent);
}
BENCHMARK(BM_TransparentPass)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
