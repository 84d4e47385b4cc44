#pragma once
// Mesh files for the lod and scene-file tests, written into a scratch folder.
#include "../render/RenderFixtures.h"

#include <string>

namespace fixtures {

// Two triangles filling the rectangle (x0..x1, y0..y1) at z = 0, counter-clockwise.
inline void AddRect(MeatSub& s, float x0, float y0, float x1, float y1) {
    const int32_t base = int32_t(s.vertices.size());
    s.vertices.insert(s.vertices.end(), {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}});
    s.triangles.push_back({base, base + 1, base + 2});
    s.triangles.push_back({base, base + 2, base + 3});
}

// Materials "red" (opaque, red texture) and "glass" (transparent, the same texture).
inline void WriteMaterials(const TempDir& dir) {
    dir.Write("red.tga", MakeSolidTga(2, 2, 255, 0, 0));
    MatSpec red;
    red.flags = 1;
    red.textures = {"red.tga"};
    dir.Write("red.mat", MakeMat(red));
    MatSpec glass = red;
    glass.transparent = 1;
    dir.Write("glass.mat", MakeMat(glass));
}

// A one-bone mesh of the rectangle in the material "red".
inline void WriteRectMesh(const TempDir& dir, const std::string& name, float x0, float y0, float x1,
                          float y1) {
    MeatSub s;
    AddRect(s, x0, y0, x1, y1);
    s.flags = 1;
    s.uv[0].assign(s.triangles.size() * 6, 0.5f);
    s.materials = {"red"};
    dir.Write(name, MakeMeat(1, {s}));
}

} // namespace fixtures
