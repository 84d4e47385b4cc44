// One frame of 200 characters of 30 bones each: every object's update computes its bone matrices
// and runs its keyframe player (30 tracks, slerped rotations and translations). Beside it the same
// update without players, the cost of the bone matrices alone.
#include "AnimationWriter.h"
#include "GameObject.h"
#include "MatrixStack.h"
#include "ResourceLocation.h"
#include "Scene.h"
#include "SkeletonAnimation.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kObjects = 200;
constexpr int kBones = 30;

// 30 tracks, one per bone, with a translation and three rotation channels each, 60 frames at 30 a second.
std::string WriteAnimation() {
    CWJxaDesc d;
    d.channels = kBones * 6;
    d.frameTime = 1.0f / 30;
    for (int b = 0; b < kBones; ++b) {
        CWJxaTrackDesc t;
        t.bone = b;
        t.name = "bone" + std::to_string(b);
        // Channels run bone after bone, so bone 2 owns 12 to 17. The frame values below must be
        // pushed in this same order.
        for (int c = 0; c < 6; ++c)
            t.channel[c] = b * 6 + c;
        d.tracks.push_back(t);
    }
    for (int f = 0; f < 60; ++f) {
        std::vector<float> v;
        for (int b = 0; b < kBones; ++b) {
            const float s = std::sin(0.1f * float(f + b));
            // Translation comes first, then rotation, six values a bone. The phase moves by one
            // frame per bone, so neighbouring bones never hold the same pose, and only bone 0
            // shifts sideways.
            v.insert(v.end(), {b == 0 ? s * 10 : 0.0f, 10, 0, 20 * s, 10 * s, 45 * s});
        }
        d.frames.push_back(v);
    }
    const std::string dir = (std::filesystem::temp_directory_path() / "wendloch-bench-animation").string();
    std::filesystem::create_directories(dir);
    std::string error;
    if (!WriteWholeFile(dir + "/walk.jxa", MakeJxaFile(d), error)) std::abort();
    return dir;
}

struct Crowd {
    std::vector<std::unique_ptr<GAME_OBJECT>> objects;
    explicit Crowd(bool players) {
        // Static, so the file is written once however many crowds are built.
        static const std::string dir = WriteAnimation();
        ClearResourceLocations();
        AddPathLocation((dir + "/").c_str());
        MatrixStack().Reset();
        for (int i = 0; i < kObjects; ++i) {
            auto o = std::make_unique<GAME_OBJECT>();
            o->SetBoneCount(kBones);
            for (int b = 0; b < kBones; ++b) {
                // Bone 0 gets parent -1 and bone 29 hangs from bone 28: one unbranched chain, in
                // which parents come before their children.
                o->m_pBones[b].parent_bone_id = b - 1;
                o->m_pBones[b].position = vec3_t(0, 10, 0);
                o->m_pBones[b].SetRotationEuler(0, 0, 5);
            }
            // Spreads the roots over rows of 20: object 47 stands at x 700, z -200.
            o->m_pBones[0].position = vec3_t(float(i % 20) * 100, 0, float(i / 20) * -100);
            // Aborts rather than going on, since a crowd without its players would time the
            // matrices alone under the wrong name.
            if (players && !CWSkeletonAnimation::Create(o.get(), "walk.jxa", -1)) std::abort();
            objects.push_back(std::move(o));
        }
    }
    void Frame(int32_t time) {
        // The step has to equal the 16 that Run adds to the time for each frame.
        g_nFrameStep = 16;
        g_nSceneTime = time;
        for (auto& o : objects)
            o->Update(time);
    }
};

void Run(benchmark::State& state, bool players) {
    Crowd crowd(players);
    int32_t time = 0;
    for (auto _ : state) {
        time += 16;
        crowd.Frame(time);
        // Reads the last bone of the last object, the end of its chain, so that the work has a
        // visible result.
        benchmark::DoNotOptimize(crowd.objects.back()->m_pBones[kBones - 1].m_mWorld.m[12]);
    }
    state.SetLabel(std::to_string(kObjects) + " objects x " + std::to_string(kBones) + " bones, one frame");
}

void BM_BoneMatricesOnly(benchmark::State& state) {
    Run(state, false);
}
void BM_KeyframePlayersAndBoneMatrices(benchmark::State& state) {
    Run(state, true);
}

BENCHMARK(BM_BoneMatricesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyframePlayersAndBoneMatrices)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
