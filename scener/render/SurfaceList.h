#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// One vertex of a lit, textured surface triangle.
struct CWSurfaceVertex {
    float s = 0, t = 0;
    float nx = 0, ny = 0, nz = 0;
    float x = 0, y = 0, z = 0;
};

// The independent triangles of one surface (three vertices each) and the texture they show.
struct CWSurfaceBatch {
    int32_t nTexture = 0;
    std::vector<CWSurfaceVertex> vertices;
};

// A display list that holds tessellated surfaces. The names are OpenGL display list names;
// 0 stands for none.
uint32_t CreateSurfaceList();
bool SurfaceListExists(uint32_t list);
// Records the batches into the list in order, each with face culling, blending and 2D texturing
// switched on and its texture bound. Nothing is switched off again, so calling the list leaves
// those states on.
void CompileSurfaceList(uint32_t list, const CWSurfaceBatch* batches, size_t count);
// Calls the list under the model-view matrix m (16 floats, column order); the current model-view
// matrix is restored afterwards.
void CallSurfaceList(uint32_t list, const float* m);
void DeleteSurfaceList(uint32_t list);
