#pragma once
#include <cstdint>

// Drawing for the flat components (text windows, video planes) in the current model-view matrix.

// One glyph: the corners A (top left in glyph space), B, C, D as (x, y, z) and the texture
// coordinates of the six vertices of the triangles (A, B, C) and (B, D, C).
struct CWGlyphQuad {
    float corners[12];
    float uv[12];
};
static_assert(sizeof(CWGlyphQuad) == 96);

// Texturing on, blend function source alpha / one minus source alpha (blending itself and the
// colour stay as they are), the quads as triangles with the texture bound, texturing off.
void DrawGlyphQuads(int32_t texture, const CWGlyphQuad* quads, int32_t count);

// One textured quad in opaque white with blending on: (u + du, v) at (x + w, y, z), (u, v) at
// (x, y, z), (u, v + dv) at (x, y + h, z), (u + du, v + dv) at (x + w, y + h, z). Texturing and
// blending are off afterwards.
void DrawVideoQuad(int32_t texture, float x, float y, float z, float w, float h, float u, float v, float du,
                   float dv);

// Replaces the lower-left width x height pixels of the texture with bottom-up rows: RGBA bytes
// when bRGBA, else BGR bytes with each row padded to 4 bytes.
void UploadVideoFrame(int32_t texture, int32_t width, int32_t height, bool bRGBA, const uint8_t* pixels);
