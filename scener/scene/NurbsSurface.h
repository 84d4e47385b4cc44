#pragma once
#include "SurfaceList.h"

#include <cstdint>
#include <vector>

class CWXmlNode;

// One texture-mapping record: a grid of texture points (uMax columns, vMax rows, row by row) that
// the surface's parameter square is mapped through.
struct CWTextureSurf {
    float uOffset = 0, vOffset = 0, uTile = 0, vTile = 0;
    float Angle = 0; // degrees
    int32_t uMax = 0, vMax = 0;
    struct Point {
        float x = 0, y = 0;
    };
    std::vector<Point> m_pPoints; // point (c, r) is element r x uMax + c
};

// A homogeneous control point.
struct CWNurbsCV {
    float x = 0, y = 0, z = 0, w = 1;
};

// One rational B-spline surface: read from its scene-file element, then prepared once into
// polynomial span tables and tables of basis values at an even grid of samples, from which the
// tessellator evaluates points, normals and texture coordinates at grid samples only.
class CWNurbsSurface {
  public:
    CWNurbsSurface() = default;
    virtual ~CWNurbsSurface();
    CWNurbsSurface(const CWNurbsSurface&) = delete;
    CWNurbsSurface& operator=(const CWNurbsSurface&) = delete;

    // Readers. ReadXML returns false, with a log text, for a surface the evaluation cannot take
    // (knot counts that do not fit the control points and orders, an order outside 1 to
    // kMaxOrder, decreasing knots, an empty parameter domain, too many control points); the
    // model then skips it.
    bool ReadXML(const CWXmlNode* element);
    static std::vector<float> ParseKnots(const char* text, int32_t n);
    void ReadControlPoints(const CWXmlNode* element);
    void ReadTextureChannels(const CWXmlNode* element);
    // Fills the record's grid of n points; false when a grid of that size cannot be made.
    bool ReadTexturePoints(const CWXmlNode* element, int64_t n, CWTextureSurf& record);

    // Evaluation, all in single precision.
    bool Init(int32_t us, int32_t vs);
    // The coefficient of t^m of basis function N(i, p) on knot interval [T[s], T[s + 1]).
    static float Basis(const float* T, int32_t s, int32_t i, int32_t p, int32_t m);
    void BuildSpanTables();
    void SetSampleCounts(int32_t us, int32_t vs);
    void EvalSamples();
    // Point, unit normal and texture coordinates at grid sample (iu, iv).
    CWSurfaceVertex EvalPoint(int32_t iu, int32_t iv) const;
    void MapTexture(int32_t iu, int32_t iv, float& s, float& t) const;

    // Tessellation.
    void SetLevel(float level);
    // Tessellates the whole grid as seen under the model-view matrix m into out (its texture and
    // triangles); m_nTriangles counts them. Each grid sample is evaluated once per call.
    void Draw(const float* m, CWSurfaceBatch& out);
    struct Corner {
        int32_t u = 0, v = 0;
    };
    // One quad and everything inside it; outside Draw every corner is evaluated anew.
    void Tessellate(Corner c0, Corner c1, Corner c2, Corner c3, const float* m, CWSurfaceBatch& out);
    // An edge's length against its distance from the eye e.
    static float EdgeMeasure(const CWSurfaceVertex& a, const CWSurfaceVertex& b, const float* e);

    static constexpr int32_t kMaxOrder = 16;
    // Control points of one surface at most (a larger grid counts as a failed allocation).
    static constexpr int64_t kMaxPoints = 1 << 20;

    uint32_t ID = 0;
    std::vector<CWNurbsCV> m_pCP; // point (i, j) is element i x NumVCVs + j
    int32_t NumUCVs = 0, NumVCVs = 0;
    std::vector<float> UKnots, VKnots;
    int32_t m_nUDegree = 0, m_nVDegree = 0;
    int32_t UOrder = 0, VOrder = 0;
    int32_t NumUKnots = 0, NumVKnots = 0;
    std::vector<float> m_pUSpanCoef, m_pVSpanCoef;
    std::vector<float> m_pUBasis, m_pUDeriv, m_pVBasis, m_pVDeriv;
    std::vector<int32_t> m_pUSpan, m_pVSpan;
    int32_t m_nUSpans = 0, m_nVSpans = 0;
    int32_t m_nUSamples = 0, m_nVSamples = 0;
    int32_t m_nTexSurfCount = 0;
    std::vector<CWTextureSurf> m_pTexSurfs;
    int32_t m_nTriangles = 0;
    int32_t m_nTexture = 0;
    float m_fLevel = 0;

  private:
    // Samples evaluated during one Draw (m_pKnown marks them); empty outside it.
    std::vector<CWSurfaceVertex> m_pSampleCache;
    std::vector<uint8_t> m_pKnown;

    // EvalPoint, through the samples evaluated so far in this Draw.
    CWSurfaceVertex Sample(int32_t iu, int32_t iv);
    void Emit(CWSurfaceBatch& out, const CWSurfaceVertex& a, const CWSurfaceVertex& b,
              const CWSurfaceVertex& c);
};
