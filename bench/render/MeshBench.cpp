// Loading a 200,000-triangle .meat file, and drawing its solid triangles through the mesh's display
// lists against a minimal program that draws the same triangles from one display list of its own.
// Runs on an offscreen GL context (SDL's offscreen driver).
#include "GLTestContext.h"
#include "MaterialHost.h"
#include "MaterialText.h"
#include "MeatWriter.h"
#include "MeshCache.h"
#include "MeshFile.h"
#include "ResourceLocation.h"
#include "TextureHost.h"
#include "TextureWriter.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kColumns = 400, kRows = 250; // 100,000 quads
constexpr int kMaterials = 4;              // one per band of rows
constexpr int kView = 256;

// A grid over (-1, -1)..(1, 1) facing +z, its rows in kMaterials bands.
CWToolMesh MakeGrid() {
    CWToolMesh mesh;
    for (int m = 0; m < kMaterials; ++m)
        mesh.materials.push_back("band" + std::to_string(m));
    mesh.subMeshes.resize(1);
    CWToolSubMesh& sub = mesh.subMeshes[0];
    // Both bounds are inclusive because 400 quads in a row need 401 vertices; the whole grid has
    // 401 x 251 = 100,651, shared between neighbouring quads.
    for (int y = 0; y <= kRows; ++y)
        for (int x = 0; x <= kColumns; ++x) {
            sub.positions.push_back(
                {-1.0f + 2.0f * float(x) / kColumns, -1.0f + 2.0f * float(y) / kRows, 0.0f});
            sub.normals.push_back({0, 0, 1});
            sub.bones.push_back(0);
        }
    // Must match the order in which the vertices were pushed, row by row: at(3, 2) is 2 * 401 + 3
    // = 805.
    auto at = [](int x, int y) { return int32_t(y * (kColumns + 1) + x); };
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kColumns; ++x) {
            const int32_t a = at(x, y), b = at(x + 1, y), c = at(x + 1, y + 1), d = at(x, y + 1);
            // The texture repeats every 8 quads, and as it is 8 x 8 pixels, each quad covers one
            // texel.
            const float u0 = float(x) / 8, u1 = float(x + 1) / 8, v0 = float(y) / 8, v1 = float(y + 1) / 8;
            // Both triangles run counterclockwise seen from +z, the front side by GL's default, so
            // face culling keeps them.
            sub.triangles.insert(sub.triangles.end(), {a, b, c, a, c, d});
            // Coordinates are stored for each triangle corner, not for each vertex, and follow the
            // corner order a, b, c, a, c, d of the indices.
            sub.uv.insert(sub.uv.end(), {u0, v0, u1, v0, u1, v1, u0, v0, u1, v1, u0, v1});
            // Integer division makes the bands: row 62 gives 248 / 250 = 0, row 63 gives 252 / 250
            // = 1, and the last row, 249, gives 3. The number is stored twice, once per triangle
            // of the quad.
            const int32_t band = y * kMaterials / kRows;
            sub.materials.insert(sub.materials.end(), {band, band});
        }
    return mesh;
}

void WriteOrDie(const fs::path& path, const ToolBytes& bytes) {
    std::string error;
    if (!WriteWholeFile(path.string(), bytes, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
}

// The GL context, a temporary folder with the test files, and the grid they were made from. The
// context is a member, so it is still alive while the destructor's body empties the caches.
struct Scene {
    GLTestContext gl{kView, kView};
    fs::path dir;
    CWToolMesh grid = MakeGrid();

    Scene() {
        if (!gl.Ok()) {
            std::fprintf(stderr, "no GL context\n");
            std::abort();
        }
        std::string pattern = (fs::temp_directory_path() / "wendloch-bench-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, which is why the pattern is a
        // string that can be changed.
        if (!mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        CWToolImage image;
        image.nWidth = image.nHeight = 8;
        image.nChannels = 3;
        // Red rises and blue falls by 4 a pixel; the last pixel has 63 * 4 = 252, still within a
        // byte.
        for (int i = 0; i < 64; ++i)
            image.pixels.insert(image.pixels.end(), {uint8_t(i * 4), 128, uint8_t(255 - i * 4)});
        ToolBytes tga, meat;
        std::string error;
        if (!MakeTgaFile(image, tga, error) || !MakeMeatFile(grid, 21, meat, error)) std::abort();
        WriteOrDie(dir / "band.tga", tga);
        CWMaterialDesc band;
        band.textures[0] = "band.tga";
        const ToolBytes mat = MakeMatFile(band);
        // Four files with the same content, so that the mesh has four separate materials which
        // share one texture.
        for (int m = 0; m < kMaterials; ++m)
            WriteOrDie(dir / ("band" + std::to_string(m) + ".MAT"), mat);
        WriteOrDie(dir / "grid.meat", meat);
        ClearResourceLocations();
        AddPathLocation((dir.string() + "/").c_str());
    }
    ~Scene() {
        // Emptied from the users down to what they use: meshes, then materials, then textures.
        g_MeshCache.Clear();
        g_MaterialHost.Clear();
        g_TextureHost.Clear();
        ClearResourceLocations();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Built on the first call and shared by the benchmarks, so each of them must call this before it
// touches GL or loads a file.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

// With both matrices at identity the grid, which spans -1 to 1, fills the view exactly. White
// leaves the texture's colours as they are.
void BeginFrame() {
    glViewport(0, 0, kView, kView);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_LIGHTING);
    glColor4f(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void BM_LoadMeat(benchmark::State& state) {
    TheScene();
    for (auto _ : state) {
        state.PauseTiming();
        // Without this a later iteration could find the mesh still in the cache and time no load
        // at all. The clearing itself is not timed.
        g_MeshCache.Clear();
        state.ResumeTiming();
        std::vector<int32_t> slots = LoadMeatFile("grid.meat");
        if (slots.size() != 1) state.SkipWithError("the mesh did not load");
        glFinish(); // the display lists are complete
        benchmark::DoNotOptimize(slots);
    }
    state.counters["triangles"] = double(kColumns * kRows * 2);
}
BENCHMARK(BM_LoadMeat)->Unit(benchmark::kMillisecond)->UseRealTime();

// Where the load time goes: the file read, parsing, sorting and vertex reordering, display lists.
void BM_LoadStages(benchmark::State& state) {
    Scene& scene = TheScene();
    // Loaded ahead of the loop, so material loading is in none of the stages. The index is the
    // material's number in the file, the value its slot in the host.
    int32_t slots[kMaterials];
    for (int m = 0; m < kMaterials; ++m)
        slots[m] = g_MaterialHost.LoadMaterial(("band" + std::to_string(m) + ".MAT").c_str());
    using Clock = std::chrono::steady_clock;
    double read = 0, parse = 0, split = 0, lists = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        std::string text, error;
        if (!ReadWholeFile((scene.dir / "grid.meat").string(), text, error)) std::abort();
        const Clock::time_point t1 = Clock::now();
        CWMeatFile file;
        if (ParseMeatFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), file) != EMeatParse::Ok)
            std::abort();
        const Clock::time_point t2 = Clock::now();
        CWMeatSubMesh& sub = file.subMeshes[0];
        CWMesh mesh;
        // Each count is taken before its vector is moved away; afterwards the vector could no
        // longer be relied on for its size.
        mesh.m_nVertices = int32_t(sub.vertices.size());
        mesh.m_pVertices = std::move(sub.vertices);
        mesh.m_nBones = 1;
        // Every vertex hangs on bone 0, the only bone.
        mesh.m_pVertexBones.assign(size_t(mesh.m_nVertices), 0);
        mesh.m_nTriangles = int32_t(sub.triangles.size() / 3);
        mesh.m_pTriangles = std::move(sub.triangles);
        mesh.m_pTriangleMaterials = std::move(sub.numbers);
        // Turns the file's material numbers, 0 to 3, into host slots. A number of 4 or more would
        // read past the array.
        for (int32_t& n : mesh.m_pTriangleMaterials)
            n = slots[n];
        mesh.m_nUVFlags = sub.nFlags;
        mesh.m_pUV1 = std::move(sub.uv[0]);
        mesh.m_pNormals = std::move(sub.normals);
        mesh.m_bNormals = 1;
        mesh.SplitTransparent();
        // The split stage therefore also contains filling the mesh and replacing the material
        // numbers, not just the sorting.
        const Clock::time_point t3 = Clock::now();
        mesh.BuildDisplayLists();
        // Waits for GL, so that work it has put off is charged to the list stage.
        glFinish();
        const Clock::time_point t4 = Clock::now();
        // Comes after the last time stamp but inside the timed loop: the benchmark's own time
        // includes it, while the four counters do not.
        mesh.FreeData();
        auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
        read += ms(t1 - t0);
        parse += ms(t2 - t1);
        split += ms(t3 - t2);
        lists += ms(t4 - t3);
    }
    const double n = double(state.iterations());
    state.counters["read_ms"] = read / n;
    state.counters["parse_ms"] = parse / n;
    state.counters["split_ms"] = split / n;
    state.counters["lists_ms"] = lists / n;
    for (int32_t slot : slots)
        g_MaterialHost.ReleaseMaterial(slot);
}
BENCHMARK(BM_LoadStages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawMeshLists(benchmark::State& state) {
    TheScene();
    g_MeshCache.Clear();
    std::vector<int32_t> slots = LoadMeatFile("grid.meat");
    if (slots.size() != 1) {
        state.SkipWithError("the mesh did not load");
        return;
    }
    // The reference points at the cached mesh, so the cache must not be cleared while the loop
    // draws.
    const CWMesh& mesh = *g_MeshCache.GetAt(slots[0]);
    for (auto _ : state) {
        BeginFrame();
        for (uint32_t list : mesh.m_pDisplayLists)
            glCallList(list);
        glFinish();
    }
    state.counters["solid"] = double(mesh.m_nSolidTriangles);
}
BENCHMARK(BM_DrawMeshLists)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same triangles, texture coordinates and texture in one list, with nothing else.
GLuint CompileMinimalList(const CWToolSubMesh& sub, int texture) {
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    glBegin(GL_TRIANGLES);
    // Texture coordinates are looked up by corner, positions through the vertex index. Corner 3,
    // the second triangle's first, reads uv 6 and 7 but the same position as corner 0.
    for (size_t i = 0; i < sub.triangles.size(); ++i) {
        glTexCoord2f(sub.uv[2 * i], sub.uv[2 * i + 1]);
        const auto& p = sub.positions[size_t(sub.triangles[i])];
        glVertex3f(p[0], p[1], p[2]);
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glEndList();
    return list;
}

// What compiling the triangles into a list costs on this GL by itself: the floor under the load.
void BM_CompileMinimalList(benchmark::State& state) {
    Scene& scene = TheScene();
    const int texture = g_TextureHost.LoadTexture("band.tga", 3);
    for (auto _ : state) {
        const GLuint list = CompileMinimalList(scene.grid.subMeshes[0], texture);
        glFinish();
        // Deleting keeps the lists from piling up over the iterations, and the pause keeps its
        // cost out of the result.
        state.PauseTiming();
        glDeleteLists(list, 1);
        state.ResumeTiming();
    }
    g_TextureHost.ReleaseTexture(texture);
}
BENCHMARK(BM_CompileMinimalList)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same list built from client arrays (glDrawArrays while compiling) instead of one call per
// vertex: how much of the compile time is the per-vertex calls.
void BM_CompileArrayList(benchmark::State& state) {
    Scene& scene = TheScene();
    const CWToolSubMesh& sub = scene.grid.subMeshes[0];
    std::vector<float> positions;
    positions.reserve(sub.triangles.size() * 3);
    // glDrawArrays takes no indices, so shared vertices are written out once per corner: 600,000
    // corners, 1,800,000 floats. The texture coordinates already have that form. Done before the
    // loop, so it is not timed.
    for (int32_t index : sub.triangles)
        positions.insert(positions.end(), sub.positions[size_t(index)].begin(),
                         sub.positions[size_t(index)].end());
    const int texture = g_TextureHost.LoadTexture("band.tga", 3);
    for (auto _ : state) {
        const GLuint list = glGenLists(1);
        // Client array state is never recorded in a display list, so it is set up outside it.
        // glDrawArrays copies the array contents into the list as it compiles, and the list does
        // not need the arrays later.
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, positions.data());
        glTexCoordPointer(2, GL_FLOAT, 0, sub.uv.data());
        glNewList(list, GL_COMPILE);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, GLuint(texture));
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(sub.triangles.size()));
        glDisable(GL_TEXTURE_2D);
        glEndList();
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glFinish();
        state.PauseTiming();
        glDeleteLists(list, 1);
        state.ResumeTiming();
    }
    g_TextureHost.ReleaseTexture(texture);
}
BENCHMARK(BM_CompileArrayList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawMinimalList(benchmark::State& state) {
    Scene& scene = TheScene();
    const int texture = g_TextureHost.LoadTexture("band.tga", 3);
    // Compiled once before the loop, so that only the clearing, the list call and the wait for GL
    // are timed, as in BM_DrawMeshLists.
    const GLuint list = CompileMinimalList(scene.grid.subMeshes[0], texture);
    for (auto _ : state) {
        BeginFrame();
        glCallList(list);
        glFinish();
    }
    glDeleteLists(list, 1);
    g_TextureHost.ReleaseTexture(texture);
}
BENCHMARK(BM_DrawMinimalList)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
