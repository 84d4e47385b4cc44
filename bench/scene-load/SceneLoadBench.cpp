// Loading a generated scene file of 2,000 objects (bones, a lod each, an srb_lod on every fourth)
// into a fresh scene, on a real GL context so the one mesh is loaded and compiled as in the game.
#include "Camera.h"
#include "GLTestContext.h"
#include "GameObject.h"
#include "MeshFixtures.h"
#include "Scene.h"
#include "SceneFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace fixtures;

namespace {

// Scene text is generated in memory and written once, with a small material and mesh, to a
// temporary directory; the benchmark then loads it again and again. Each iteration creates an
// empty SCENE with the clock stopped, times LoadSceneFile alone, and stops the clock again to
// count the objects and tear everything down. The GL context, the CAMERA and the files live in a
// static fixture shared by all iterations.
constexpr int kObjects = 2000;

std::string MakeScene() {
    // The text is pure ASCII, so its bytes are already valid in the declared encoding.
    std::string text =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<scene>\r\n"
        "<camera fov=\"45\"><position x=\"0\" y=\"-2\" z=\"-40\"/>"
        "<rotation x=\"10\" y=\"0\" z=\"0\"/></camera>\r\n"
        "<lightning shadowoffset=\"300\"><ambient r=\"0.3\" g=\"0.3\" b=\"0.3\" a=\"1\"/></lightning>\r\n"
        "<string_table title=\"Generated\" hint=\"Two thousand objects\"/>\r\n";
    const char* lists[3] = {"static_objects", "dynamic_objects", "interface_objects"};
    // These must add up to kObjects, or the benchmark reports a wrong object count.
    const int counts[3] = {1500, 450, 50};
    char buf[1024];
    int n = 0;
    for (int l = 0; l < 3; ++l) {
        std::snprintf(buf, sizeof buf, "<%s>\r\n", lists[l]);
        text += buf;
        for (int i = 0; i < counts[l]; ++i, ++n) {
            // n runs on across the three lists, so names stay unique and objects fill a grid 50
            // wide. For n = 123: selectable 1, x = 23 * 2 = 46, z = 2 * 2 = 4, rotation 123. The
            // result of snprintf is not checked, so a longer template has to stay under 1,024
            // characters.
            std::snprintf(
                buf, sizeof buf,
                "<object name=\"object%04d\" selectable=\"%d\">\r\n"
                "<position owner_bone_id=\"0\" bonecount=\"2\">\r\n<bones>\r\n"
                "<bone bone_id=\"0\" parent_bone_id=\"-1\" radius=\"1.5000\">\r\n"
                "<position x=\"%.4f\" y=\"0.0000\" z=\"%.4f\" />\r\n"
                "<center x=\"0.0000\" y=\"0.0000\" z=\"0.0000\" />\r\n"
                "<bbox x=\"0.0000\" y=\"0.0000\" z=\"0.0000\" />\r\n"
                "<rotation x=\"0.0000\" y=\"%.4f\" z=\"0.0000\" />\r\n"
                "<scale x=\"1.0000\" y=\"1.0000\" z=\"1.0000\" />\r\n</bone>\r\n"
                "<bone bone_id=\"1\" parent_bone_id=\"0\" radius=\"0.5000\">\r\n"
                "<position x=\"0.0000\" y=\"1.0000\" z=\"0.0000\" />\r\n"
                "<rotation x=\"15.0000\" y=\"0.0000\" z=\"0.0000\" />\r\n</bone>\r\n"
                "</bones>\r\n</position>\r\n"
                "<lod meatname=\"tree.meat\" neardistance=\"0.0000\" fardistance=\"500.0000\" />\r\n",
                n, n % 3 == 0, double(n % 50) * 2.0, double(n / 50) * 2.0, double(n % 360));
            text += buf;
            if (n % 4 == 0) text += "<srb_lod meatname=\"tree.meat\" fardistance=\"800\" />\r\n";
            text += "</object>\r\n";
        }
        std::snprintf(buf, sizeof buf, "</%s>\r\n", lists[l]);
        text += buf;
    }
    text += "</scene>\r\n";
    return text;
}

// Members are built in this order and destroyed in reverse, so the context exists before the
// CAMERA and outlives it.
struct Fixture {
    GLTestContext gl{64, 64};
    CAMERA renderer; // the one the scene file's camera and fog go to
    TempDir dir;
    Fixture() {
        if (!gl.Ok()) {
            std::fprintf(stderr, "no GL context\n");
            std::abort();
        }
        // An untextured material: one texture load would not show beside 2,000 objects.
        dir.Write("red.mat", MakeMat(MatSpec()));
        WriteRectMesh(dir, "tree.meat", -0.5f, -0.5f, 0.5f, 0.5f);
        const std::string text = MakeScene();
        dir.Write("big.xml", Bytes(text.begin(), text.end()));
    }
};

// Relies on a GAME_OBJECT taking itself off its list when deleted: the loop has no other step that
// lowers the count. The index is read afresh each time, as the list shrinks.
void DeleteObjects(SCENE& scene) {
    for (CWArray<GAME_OBJECT*>* list :
         {&scene.m_StaticObjects, &scene.m_DynamicObjects, &scene.m_InterfaceObjects})
        while (list->GetCount() > 0)
            delete list->m_pItems[list->GetCount() - 1];
}

void BM_LoadScene2000(benchmark::State& state) {
    // Static because the library may call this function several times while it settles on an
    // iteration count.
    static Fixture fixture;
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<SCENE>();
        state.ResumeTiming();
        if (!LoadSceneFile(*scene, "big.xml")) state.SkipWithError("load failed");
        state.PauseTiming();
        const int loaded = scene->m_StaticObjects.GetCount() + scene->m_DynamicObjects.GetCount() +
                           scene->m_InterfaceObjects.GetCount();
        if (loaded != kObjects) state.SkipWithError("wrong object count");
        // Must come before the reset, since the lists being emptied belong to the scene.
        DeleteObjects(*scene);
        scene.reset();
        // The clock has to be running when control returns to the loop head, which stops it itself
        // after the last iteration.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_LoadScene2000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
