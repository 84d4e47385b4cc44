// Rebuilding the display list of one 256 x 256-sample NURBS surface, which happens whenever the
// eye distance changes: the whole rebuild through the model's Render; its tessellation alone
// against the same tessellation evaluating every quad's corners anew; the list compiled vertex by
// vertex against the same triangles from one vertex array. Calling the built list (a frame in which
// nothing moves) runs beside them.
// Runs on an offscreen GL context (SDL's offscreen driver).
#include "GLTestContext.h"
#include "GameObject.h"
#include "MatrixStack.h"
#include "NurbsModel.h"
#include "XmlDocument.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr int kView = 256;

GLTestContext& Context() {
    static GLTestContext* gl = new GLTestContext(kView, kView);
    return *gl;
}

// A bicubic wave of 8 x 8 control points over 2 x 2 units, five units in front of the eye.
std::string WaveXml() {
    std::string knots = "0;0;0;0;0.2;0.4;0.6;0.8;1;1;1;1";
    std::string s = "<nurbs_model surf_count=\"1\"><NURBSCVSurface ID=\"1\" name=\"wave\" UOrder=\"4\" "
                    "VOrder=\"4\" NumUCVs=\"8\" NumVCVs=\"8\" NumUKnots=\"12\" NumVKnots=\"12\" UKnots=\"" +
                    knots + "\" VKnots=\"" + knots + "\"><CVs>";
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const float x = -1 + 2.0f * float(i) / 7, y = -1 + 2.0f * float(j) / 7;
            const float z = 0.3f * std::sin(3.0f * x) * std::cos(2.0f * y);
            s += "<CV x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" z=\"" +
                 std::to_string(z) + "\" w=\"1\"/>";
        }
    return s + "</CVs></NURBSCVSurface></nurbs_model>";
}

struct Wave {
    CWXmlDocument doc;
    std::unique_ptr<GAME_OBJECT> owner = std::make_unique<GAME_OBJECT>();
    CWNurbsModel* model = nullptr;

    Wave() {
        Context();
        CWMatrixStack& stack = MatrixStack();
        stack.Reset();
        stack.SetMirror(true);
        stack.MatrixMode(CWMatrixStack::PROJECTION);
        stack.Perspective(40, 1, 0.5, 100);
        stack.MatrixMode(CWMatrixStack::MODELVIEW);
        owner->SetBoneCount(1);
        doc.Parse(WaveXml().c_str());
        model = new CWNurbsModel(owner.get());
        owner->Attach(model);
        model->ReadXML(doc.GetDocumentElement());
        Frame(5);
    }
    // One frame with the bone at distance d in front of the eye.
    void Frame(float d) {
        owner->m_pBones[0].position = vec3_t(0, 0, -d);
        MatrixStack().LoadIdentity();
        owner->Update(0);
        owner->Render(0);
        glFinish();
    }
    CWNurbsSurface& Surface() { return *model->m_pSurfaces[0]; }
    const float* ModelView() const { return owner->m_pBones[0].m_mModelView.m; }
};

// The distance moves a little every frame: every frame rebuilds, tessellates and draws.
void BM_RebuildOnDistanceChange(benchmark::State& state) {
    Wave wave;
    int frame = 0;
    for (auto _ : state)
        wave.Frame(5.0f + 0.001f * float(++frame % 2));
    state.counters["triangles"] = wave.Surface().m_nTriangles;
}
BENCHMARK(BM_RebuildOnDistanceChange)->Unit(benchmark::kMillisecond);

// The finest grid, as a surface never given a level draws: 32768 triangles.
void BM_RebuildFinest(benchmark::State& state) {
    Wave wave;
    CWSurfaceBatch batch;
    for (auto _ : state) {
        wave.Surface().m_fLevel = 0;
        wave.Surface().Draw(wave.ModelView(), batch);
        CompileSurfaceList(wave.model->m_nList, &batch, 1);
        glFinish();
    }
    state.counters["triangles"] = wave.Surface().m_nTriangles;
}
BENCHMARK(BM_RebuildFinest)->Unit(benchmark::kMillisecond);

// Tessellation alone at five units (finest 0) or down to the finest grid (finest 1), through
// Draw, which evaluates every sample once (anew 0), against the reference that evaluates every
// quad's corners anew (anew 1).
void BM_Tessellate(benchmark::State& state) {
    Wave wave;
    CWNurbsSurface& s = wave.Surface();
    CWSurfaceBatch batch;
    for (auto _ : state) {
        if (state.range(0)) s.m_fLevel = 0;
        if (state.range(1)) {
            batch.vertices.clear();
            s.Tessellate({0, 0}, {s.m_nUSamples, 0}, {s.m_nUSamples, s.m_nVSamples}, {0, s.m_nVSamples},
                         wave.ModelView(), batch);
        } else {
            s.Draw(wave.ModelView(), batch);
        }
        benchmark::DoNotOptimize(batch.vertices.data());
    }
    state.counters["triangles"] = double(batch.vertices.size() / 3);
}
BENCHMARK(BM_Tessellate)
    ->ArgNames({"finest", "anew"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// The triangles of the wave at five units (argument 0) or of its finest grid (argument 1).
CWSurfaceBatch Triangles(Wave& wave, bool finest) {
    if (finest) wave.Surface().m_fLevel = 0;
    CWSurfaceBatch batch;
    wave.Surface().Draw(wave.ModelView(), batch);
    return batch;
}

// Compiling the list as the renderer does: the triangles recorded vertex by vertex.
void BM_CompileVertexByVertex(benchmark::State& state) {
    Wave wave;
    const CWSurfaceBatch batch = Triangles(wave, state.range(0) != 0);
    for (auto _ : state) {
        CompileSurfaceList(wave.model->m_nList, &batch, 1);
        glFinish();
    }
    state.counters["triangles"] = double(batch.vertices.size() / 3);
}
BENCHMARK(BM_CompileVertexByVertex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The alternative: the same triangles from one interleaved vertex array.
void BM_CompileFromArrays(benchmark::State& state) {
    Wave wave;
    const CWSurfaceBatch batch = Triangles(wave, state.range(0) != 0);
    static_assert(sizeof(CWSurfaceVertex) == 8 * sizeof(float), "T2F_N3F_V3F needs packed vertices");
    for (auto _ : state) {
        glNewList(wave.model->m_nList, GL_COMPILE);
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        glEnable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, GLuint(batch.nTexture));
        glInterleavedArrays(GL_T2F_N3F_V3F, 0, batch.vertices.data());
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(batch.vertices.size()));
        glPopClientAttrib();
        glEndList();
        glFinish();
    }
    state.counters["triangles"] = double(batch.vertices.size() / 3);
}
BENCHMARK(BM_CompileFromArrays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A frame in which neither the camera nor the object moves: one list call.
void BM_FrameStandingStill(benchmark::State& state) {
    Wave wave;
    for (auto _ : state)
        wave.Frame(5);
    state.counters["triangles"] = wave.Surface().m_nTriangles;
}
BENCHMARK(BM_FrameStandingStill)->Unit(benchmark::kMillisecond);

// Preparing the 256 x 256 sample tables, once at the first render.
void BM_SampleTables(benchmark::State& state) {
    Wave wave;
    int n = 0;
    for (auto _ : state) {
        const int side = 256 - (++n % 2);
        wave.Surface().SetSampleCounts(side, side);
    }
}
BENCHMARK(BM_SampleTables)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
