/*
 * Reads a rational B-spline surface from its XML element and evaluates points, normals and texture
 * coordinates on an even grid of samples. ReadXML checks the header values, then fills the knots,
 * control points and texture records. Init turns the knots into polynomial coefficients per knot
 * interval, and SetSampleCounts evaluates those into tables of basis values and slopes for each
 * direction. EvalPoint weights the control points with these tables and asks MapTexture for s and
 * t. The order must be ReadXML, Init, EvalPoint, since each relies on sizes and tables the one
 * before left in the members.
 */
#include "NurbsSurface.h"

#include "Log.h"
#include "Number.h"
#include "TextureHost.h"
#include "XmlDocument.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

float AttrFloat(const CWXmlNode* element, const char* name) {
    return float(ParseFloat(element->GetAttributeValue(name)));
}

// A float from a file truncated to an integer; values beyond the integer range saturate.
int32_t TruncToInt(float v) {
    // NaN is the one value unequal to itself. It becomes 0, which as a texture grid size then
    // fails the minimum in ReadTextureChannels.
    if (!(v == v)) return 0;
    // Casting a float outside the int32_t range is undefined in C++, so both ends are caught
    // before the cast. 2147483520 is the largest float below 2^31; the next one up no longer fits.
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

// Coefficients (by power) of the n basis functions N(i0 .. i0 + n - 1, p) on knot interval
// [T[s], T[s + 1]), by the Cox-de Boor recursion level by level: each function of a level is made
// from two of the level below exactly as the recursion would, but every one only once.
void BasisCoefficients(const float* T, int32_t s, int32_t i0, int32_t p, int32_t n, float* out) {
    // Callers pass n up to kMaxOrder and p below it, so at most 16 + 15 = 31 rows are used. T must
    // be readable from index i0 to i0 + n + p.
    constexpr int32_t kMax = 2 * CWNurbsSurface::kMaxOrder;
    float level[kMax][CWNurbsSurface::kMaxOrder] = {};
    float next[kMax][CWNurbsSurface::kMaxOrder] = {};
    const int32_t width = n + p;
    // A degree 0 function is 1 on its own interval and 0 elsewhere, so just the row of interval s
    // starts nonzero.
    for (int32_t k = 0; k < width; ++k)
        level[k][0] = i0 + k == s ? 1.0f : 0.0f;
    for (int32_t q = 1; q <= p; ++q) {
        for (int32_t k = 0; k < width - q; ++k) {
            const int32_t i = i0 + k;
            const float* L = level[k];
            const float* R = level[k + 1];
            const float a = T[i], b = T[i + q], c = T[i + 1], d = T[i + q + 1];
            // Multiplying by t moves a coefficient up one power, which is why entry m draws on
            // entry m - 1 of the lower level. Knots 0, 1, 2 with p = 1, i0 = 0 and s = 1 give {2,
            // -1}, the falling side 2 - t of the hat function.
            for (int32_t m = 0; m <= q; ++m) {
                float first = 0, second = 0;
                // Repeated knots make this width zero. The term then counts as 0, as the recursion
                // defines it, and the division is avoided.
                if (b != a) {
                    if (m == 0)
                        first = -a * L[0] / (b - a);
                    else if (m == q)
                        first = L[q - 1] / (b - a);
                    else
                        first = (L[m - 1] - a * L[m]) / (b - a);
                }
                if (d != c) {
                    if (m == 0)
                        second = d * R[0] / (d - c);
                    else if (m == q)
                        second = -R[q - 1] / (d - c);
                    else
                        second = (d * R[m] - R[m - 1]) / (d - c);
                }
                next[k][m] = first + second;
            }
        }
        // The new level is built apart and copied over when complete, because a row still needs
        // the old coefficients m and m - 1 of two rows while it is computed.
        std::memcpy(level, next, sizeof level);
    }
    for (int32_t j = 0; j < n; ++j)
        for (int32_t m = 0; m <= p; ++m)
            out[m + (p + 1) * j] = level[j][m];
}

// Span tables of one direction.
void BuildDirection(const std::vector<float>& knots, int32_t order, int32_t spans, std::vector<float>& coef) {
    const int32_t p = order - 1;
    coef.assign(size_t(spans) * size_t(order) * size_t(order), 0.0f);
    // Table entry k covers the interval from knots[k + p] to knots[k + p + 1], where the order
    // functions k to k + p are the ones that can be nonzero. Each entry takes order x order
    // floats: one row per function, powers ascending.
    for (int32_t k = 0; k < spans; ++k)
        BasisCoefficients(knots.data(), k + p, k, p, order, &coef[size_t(k) * size_t(order) * size_t(order)]);
}

// Basis values and derivatives of one direction at samples 0 .. samples.
void EvalDirection(const std::vector<float>& knots, int32_t order, int32_t samples,
                   const std::vector<float>& coef, std::vector<float>& basis, std::vector<float>& deriv,
                   std::vector<int32_t>& span) {
    const int32_t p = order - 1;
    const int32_t nKnots = int32_t(knots.size());
    // The parameter domain leaves out the first and last p knots, where fewer than order functions
    // overlap. The caller must pass at least one sample, as the step divides by it.
    const float t0 = knots[size_t(p)], t1 = knots[size_t(nKnots - order)];
    const float step = (t1 - t0) / float(samples);
    const int32_t kmax = nKnots - 2 * order;
    float t = t0;
    int32_t k = 0;
    for (int32_t d = 0; d <= samples; ++d) {
        // Samples ascend, so k never has to move back, and repeated knots are stepped over in one
        // go. The kmax limit keeps the final sample, which reaches t1, in the last interval
        // instead of running past the coefficient table.
        while (k < kmax && t >= knots[size_t(p + k + 1)])
            ++k;
        span[size_t(d)] = p + k;
        for (int32_t j = 0; j <= p; ++j) {
            // Horner evaluation from the highest power down. The slope does the same with each
            // coefficient times its power: for 2 + 3t + 4t^2 it starts at 8 and ends as 8t + 3.
            const float* c = &coef[size_t(order) * size_t(j + k * order)];
            float value = c[p];
            for (int32_t m = p - 1; m >= 0; --m)
                value = value * t + c[m];
            float slope = 0;
            if (p > 0) {
                slope = float(p) * c[p];
                for (int32_t m = p - 1; m >= 1; --m)
                    slope = slope * t + float(m) * c[m];
            }
            basis[size_t(j + d * order)] = value;
            deriv[size_t(j + d * order)] = slope;
        }
        t += step;
    }
}

// Running sum of weighted control points. Unlike CWNurbsCV, w starts at 0, because a sum must
// start empty. The coordinates are added as stored, without multiplying by w, so a control point
// (2, 0, 0, 2) lies at x = 1 after the final division.
struct Hom {
    float x = 0, y = 0, z = 0, w = 0;
    void Add(float f, const CWNurbsCV& p) {
        x += f * p.x;
        y += f * p.y;
        z += f * p.z;
        w += f * p.w;
    }
    void Add(float f, const Hom& p) {
        x += f * p.x;
        y += f * p.y;
        z += f * p.z;
        w += f * p.w;
    }
};

struct Pt {
    float x = 0, y = 0;
};

Pt Lerp(Pt a, Pt b, float l) {
    // Written as the weighted mean it is, so the float results stay those of the mapping's formula.
    const float n = (1 - l) + l;
    return {((1 - l) * a.x + l * b.x) / n, ((1 - l) * a.y + l * b.y) / n};
}

} // namespace

CWNurbsSurface::~CWNurbsSurface() {
    // Handles above 0 are owned by the surface; 0 means no texture was loaded.
    if (m_nTexture > 0) g_TextureHost.ReleaseTexture(m_nTexture);
}

bool CWNurbsSurface::ReadXML(const CWXmlNode* element) {
    WriteLog("    Reading surface attributes...");
    if (!element) return false;
    ID = uint32_t(ParseInt(element->GetAttributeValue("ID")));
    const char* name = element->GetAttributeValue("name");
    UOrder = ParseInt(element->GetAttributeValue("UOrder"));
    VOrder = ParseInt(element->GetAttributeValue("VOrder"));
    NumUCVs = ParseInt(element->GetAttributeValue("NumUCVs"));
    NumVCVs = ParseInt(element->GetAttributeValue("NumVCVs"));
    NumUKnots = ParseInt(element->GetAttributeValue("NumUKnots"));
    NumVKnots = ParseInt(element->GetAttributeValue("NumVKnots"));
    const char* uKnots = element->GetAttributeValue("UKnots");
    const char* vKnots = element->GetAttributeValue("VKnots");
    if (!name) name = "";
    if (!uKnots) uKnots = "";
    if (!vKnots) vKnots = "";
    WriteLogF(
        "    Surface: ID='%u'; Name='%s'; UOrder='%d'; VOrder='%d'; UCUNum='%d'; VCVNum='%d'; UKnotNum='%d'; "
        "VKnotNum='%d';",
        ID, name, UOrder, VOrder, NumUCVs, NumVCVs, NumUKnots, NumVKnots);
    WriteLogF("       UKnot vector %s", uKnots);
    WriteLogF("       VKnot vector %s", vKnots);

    // The evaluation indexes knots and control points by these relations, so a surface that breaks
    // them is not taken at all.
    if (UOrder < 1 || VOrder < 1 || UOrder > kMaxOrder || VOrder > kMaxOrder) {
        WriteLog("ERROR: Surface order is out of range. Surface skipped.");
        return false;
    }
    // Computed in 64 bits so that large counts from the file cannot overflow. A surface of order 4
    // with 6 control points in a direction needs exactly 10 knots there.
    if (int64_t(NumUKnots) != int64_t(NumUCVs) + UOrder || int64_t(NumVKnots) != int64_t(NumVCVs) + VOrder) {
        WriteLog("ERROR: Surface knot counts do not match its control points and orders. Surface skipped.");
        return false;
    }
    // Together with the count check above, this guarantees at least 2 x order knots per direction,
    // hence at least one interval to evaluate.
    if (NumUCVs < UOrder || NumVCVs < VOrder) {
        WriteLog("ERROR: Surface has fewer control points than its order. Surface skipped.");
        return false;
    }
    // Must come before the knots and points are allocated, since it bounds both sizes.
    if (int64_t(NumUCVs) * NumVCVs > kMaxPoints) {
        WriteLog("ERROR: m_pCP == NULL!");
        return false;
    }

    UKnots = ParseKnots(uKnots, NumUKnots);
    VKnots = ParseKnots(vKnots, NumVKnots);
    for (const std::vector<float>* knots : {&UKnots, &VKnots})
        if (!std::is_sorted(knots->begin(), knots->end())) {
            WriteLog("ERROR: Surface knots decrease. Surface skipped.");
            return false;
        }
    auto finite = [](const std::vector<float>& k) {
        return std::all_of(k.begin(), k.end(), [](float f) { return std::isfinite(f); });
    };
    // NaN compares false and can slip through the sort check, so finiteness is tested separately.
    // The domain ends must differ too, or the sample step would be zero.
    if (!finite(UKnots) || !finite(VKnots) ||
        !(UKnots[size_t(UOrder - 1)] < UKnots[size_t(NumUKnots - UOrder)]) ||
        !(VKnots[size_t(VOrder - 1)] < VKnots[size_t(NumVKnots - VOrder)])) {
        WriteLog("ERROR: Surface parameter domain is empty. Surface skipped.");
        return false;
    }

    // Points no CV element gives keep weight 1.
    m_pCP.assign(size_t(NumUCVs) * size_t(NumVCVs), CWNurbsCV{0, 0, 0, 1});
    for (const CWXmlNode* c = element->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (c->IsElement("CVs")) {
            WriteLog("    Reading control points...");
            ReadControlPoints(c);
        } else if (c->IsElement("TextureChannels")) {
            WriteLog("    Reading texture channels ...");
            ReadTextureChannels(c);
        }
    }
    return true;
}

// Reads up to n numbers separated by semicolons. The result has n entries whatever the text holds:
// missing ones stay 0 and surplus ones are ignored. "0;0;1" with n = 4 gives 0, 0, 1, 0, which
// ReadXML then rejects as decreasing.
std::vector<float> CWNurbsSurface::ParseKnots(const char* text, int32_t n) {
    std::vector<float> knots(size_t(std::max(n, 0)), 0.0f);
    const char* p = text ? text : "";
    for (size_t i = 0; i < knots.size() && *p; ++i) {
        knots[i] = float(ParseFloat(p));
        const char* end = std::strchr(p, ';');
        if (!end) break;
        p = end + 1;
    }
    return knots;
}

// CV elements fill the grid in document order with v running fastest: with NumVCVs = 4, the sixth
// CV is point (1, 1). An absent attribute keeps the value already there, and surplus elements are
// ignored.
void CWNurbsSurface::ReadControlPoints(const CWXmlNode* element) {
    size_t next = 0;
    for (const CWXmlNode* c = element->GetFirstChild(); c && next < m_pCP.size(); c = c->GetNextSibling()) {
        if (!c->IsElement("CV")) continue;
        CWNurbsCV& cv = m_pCP[next++];
        float* parts[4] = {&cv.x, &cv.y, &cv.z, &cv.w};
        const char* names[4] = {"x", "y", "z", "w"};
        for (int k = 0; k < 4; ++k)
            if (const char* v = c->GetAttributeValue(names[k])) *parts[k] = float(ParseFloat(v));
    }
}

void CWNurbsSurface::ReadTextureChannels(const CWXmlNode* element) {
    m_pTexSurfs.clear();
    const int32_t count = ParseInt(element->GetAttributeValue("count"));
    m_nTexSurfCount = 0;
    if (count < 0) {
        WriteLog("WARRING: NURBS Surface has no texture channels.");
        return;
    }
    // Records are kept as they are completed, so a count that no element backs allocates nothing.
    for (const CWXmlNode* c = element->GetFirstChild(); c && int32_t(m_pTexSurfs.size()) < count;
         c = c->GetNextSibling()) {
        if (!c->IsElement("TextureSurf")) continue;
        CWTextureSurf record;
        record.uMax = TruncToInt(AttrFloat(c, "uMax"));
        record.vMax = TruncToInt(AttrFloat(c, "vMax"));
        record.uTile = AttrFloat(c, "uTile");
        record.vTile = AttrFloat(c, "vTile");
        record.uOffset = AttrFloat(c, "uOffset");
        record.vOffset = AttrFloat(c, "vOffset");
        record.Angle = AttrFloat(c, "Angle");
        // A grid needs two points each way to have a cell to map through.
        if (record.uMax < 2 || record.vMax < 2) {
            // A bad record ends the reading, but the records completed before it are kept and
            // counted.
            WriteLog("ERROR: Texture map is too small.");
            break;
        }
        if (!ReadTexturePoints(c, int64_t(record.uMax) * record.vMax, record)) {
            WriteLog("ERROR: Cound't create texture point array!");
            break;
        }
        m_pTexSurfs.push_back(std::move(record));
    }
    m_nTexSurfCount = int32_t(m_pTexSurfs.size());
}

// The size is checked before allocating. Points without a TP element stay at (0, 0), and too few
// of them is not a failure.
bool CWNurbsSurface::ReadTexturePoints(const CWXmlNode* element, int64_t n, CWTextureSurf& record) {
    if (n < 1 || n > kMaxPoints) return false;
    record.m_pPoints.assign(size_t(n), CWTextureSurf::Point{});
    size_t next = 0;
    for (const CWXmlNode* c = element->GetFirstChild(); c && next < record.m_pPoints.size();
         c = c->GetNextSibling()) {
        if (!c->IsElement("TP")) continue;
        record.m_pPoints[next++] = {AttrFloat(c, "x"), AttrFloat(c, "y")};
    }
    return true;
}

bool CWNurbsSurface::Init(int32_t us, int32_t vs) {
    m_nUDegree = UOrder - 1;
    m_nVDegree = VOrder - 1;
    // Counts the knot intervals inside the domain, empty ones included: 10 knots at order 4 give
    // 3.
    m_nUSpans = NumUKnots - 2 * UOrder + 1;
    m_nVSpans = NumVKnots - 2 * VOrder + 1;
    // The coefficients must exist before the sample counts are set, because SetSampleCounts ends
    // in EvalSamples, which does nothing while they are empty.
    BuildSpanTables();
    SetSampleCounts(us, vs);
    if (m_nTexture > 0) g_TextureHost.ReleaseTexture(m_nTexture);
    m_nTexture = g_TextureHost.LoadTexture("box.jpg", TEXF_REPEAT);
    return true;
}

// Runs the whole recursion for a single coefficient, so it suits spot lookups rather than loops.
// Powers or degrees out of range give 0, which also keeps the local array within bounds.
float CWNurbsSurface::Basis(const float* T, int32_t s, int32_t i, int32_t p, int32_t m) {
    if (m < 0 || m > p || p < 0 || p >= kMaxOrder) return 0;
    float coef[kMaxOrder];
    BasisCoefficients(T, s, i, p, 1, coef);
    return coef[m];
}

void CWNurbsSurface::BuildSpanTables() {
    BuildDirection(UKnots, UOrder, m_nUSpans, m_pUSpanCoef);
    BuildDirection(VKnots, VOrder, m_nVSpans, m_pVSpanCoef);
}

void CWNurbsSurface::SetSampleCounts(int32_t us, int32_t vs) {
    us = std::max(us, 0);
    vs = std::max(vs, 0);
    if (us == m_nUSamples && vs == m_nVSamples) return;
    m_nUSamples = us;
    m_nVSamples = vs;
    // One more entry than the sample count, as both ends of the domain are samples.
    m_pUBasis.assign(size_t(us + 1) * size_t(UOrder), 0.0f);
    m_pUDeriv.assign(m_pUBasis.size(), 0.0f);
    m_pVBasis.assign(size_t(vs + 1) * size_t(VOrder), 0.0f);
    m_pVDeriv.assign(m_pVBasis.size(), 0.0f);
    m_pUSpan.assign(size_t(us + 1), 0);
    m_pVSpan.assign(size_t(vs + 1), 0);
    EvalSamples();
}

void CWNurbsSurface::EvalSamples() {
    if (m_nUSamples < 1 || m_nVSamples < 1 || m_pUSpanCoef.empty() || m_pVSpanCoef.empty()) return;
    EvalDirection(UKnots, UOrder, m_nUSamples, m_pUSpanCoef, m_pUBasis, m_pUDeriv, m_pUSpan);
    EvalDirection(VKnots, VOrder, m_nVSamples, m_pVSpanCoef, m_pVBasis, m_pVDeriv, m_pVSpan);
}

CWSurfaceVertex CWNurbsSurface::EvalPoint(int32_t iu, int32_t iv) const {
    CWSurfaceVertex out;
    if (m_nUSamples < 1 || m_nVSamples < 1 || m_pUSpanCoef.empty() || m_pVSpanCoef.empty()) return out;
    if (iu < 0 || iv < 0 || iu > m_nUSamples || iv > m_nVSamples) return out;
    const int32_t p = m_nUDegree, q = m_nVDegree;
    const int32_t su = m_pUSpan[size_t(iu)], sv = m_pVSpan[size_t(iv)];
    const float* Nu = &m_pUBasis[size_t(iu) * size_t(UOrder)];
    const float* dNu = &m_pUDeriv[size_t(iu) * size_t(UOrder)];
    const float* Nv = &m_pVBasis[size_t(iv) * size_t(VOrder)];
    const float* dNv = &m_pVDeriv[size_t(iv) * size_t(VOrder)];

    // The u direction is summed first, once per v column, so that the point and both derivatives
    // can share those sums in the second pass.
    std::array<Hom, kMaxOrder> rowSum{}, rowSumDeriv{};
    for (int32_t c = 0; c <= q; ++c)
        for (int32_t r = 0; r <= p; ++r) {
            // Interval su involves control rows su - p to su, and sv likewise columns sv - q to
            // sv.
            const CWNurbsCV& cv = m_pCP[size_t(su - p + r) * size_t(NumVCVs) + size_t(sv - q + c)];
            rowSum[size_t(c)].Add(Nu[r], cv);
            rowSumDeriv[size_t(c)].Add(dNu[r], cv);
        }
    Hom S, Su, Sv;
    for (int32_t c = 0; c <= q; ++c) {
        S.Add(Nv[c], rowSum[size_t(c)]);
        Su.Add(Nv[c], rowSumDeriv[size_t(c)]);
        Sv.Add(dNv[c], rowSum[size_t(c)]);
    }
    out.x = S.x / S.w;
    out.y = S.y / S.w;
    out.z = S.z / S.w;
    // Quotient rule for a point divided by its weight. With S.x = 2, S.w = 2, Su.x = 3 and Su.w =
    // 1, x is 1 and the derivative is (3 - 1 x 1) / 2 = 1.
    const float pu[3] = {(Su.x - Su.w * out.x) / S.w, (Su.y - Su.w * out.y) / S.w,
                         (Su.z - Su.w * out.z) / S.w};
    const float pv[3] = {(Sv.x - Sv.w * out.x) / S.w, (Sv.y - Sv.w * out.y) / S.w,
                         (Sv.z - Sv.w * out.z) / S.w};
    // The cross product is v tangent times u tangent; swapping them would flip every normal.
    // Tangents along +x for u and +y for v give -z.
    const float n[3] = {pv[1] * pu[2] - pv[2] * pu[1], pv[2] * pu[0] - pv[0] * pu[2],
                        pv[0] * pu[1] - pv[1] * pu[0]};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A pole has no normal: it stays the zero vector rather than NaN.
    if (len > 0) {
        out.nx = n[0] / len;
        out.ny = n[1] / len;
        out.nz = n[2] / len;
    }
    MapTexture(iu, iv, out.s, out.t);
    return out;
}

void CWNurbsSurface::MapTexture(int32_t iu, int32_t iv, float& s, float& t) const {
    if (m_nUSamples < 1 || m_nVSamples < 1) {
        s = t = 0;
        return;
    }
    const float fu = float(iu) / float(m_nUSamples), fv = float(iv) / float(m_nVSamples);
    if (m_nTexSurfCount < 1 || m_pTexSurfs.empty()) {
        s = fu;
        t = fv;
        return;
    }
    // Just the first record shapes the mapping. Without any record the sample's own fractions
    // serve as s and t.
    const CWTextureSurf& rec = m_pTexSurfs[0];
    const float du = 1.0f / float(rec.uMax - 1), dv = 1.0f / float(rec.vMax - 1);
    // The clamp puts the far edge into the last cell. With uMax = 5 a cell is 0.25 wide, so fu = 1
    // gives 4, clamped to 3, and lu = 1; fu = 0.6 gives cell 2 and lu = 0.4.
    const int32_t i = std::clamp(int32_t(fu / du), 0, rec.uMax - 2);
    const int32_t j = std::clamp(int32_t(fv / dv), 0, rec.vMax - 2);
    const float lu = (fu - float(i) * du) / du, lv = (fv - float(j) * dv) / dv;
    auto at = [&rec](int32_t c, int32_t r) {
        const CWTextureSurf::Point& p = rec.m_pPoints[size_t(r) * size_t(rec.uMax) + size_t(c)];
        return Pt{p.x, p.y};
    };
    const Pt P00 = at(i, j), P10 = at(i + 1, j), P01 = at(i, j + 1), P11 = at(i + 1, j + 1);

    if ((lu == 0 || lu == 1) && (lv == 0 || lv == 1)) {
        const Pt P = lu == 0 ? (lv == 0 ? P00 : P01) : (lv == 0 ? P10 : P11);
        s = P.y;
        t = P.x;
        return;
    }
    // A to B is the cell's line of constant u and C to D its line of constant v; the texture point
    // is where they cross. In the results, s comes from y and t from x.
    const Pt A = Lerp(P00, P10, lu), B = Lerp(P01, P11, lu);
    const Pt C = Lerp(P00, P01, lv), D = Lerp(P10, P11, lv);
    // A vertical line has no slope, so its x is used directly and the other line is evaluated
    // there.
    if (A.x == B.x && C.x != D.x) {
        t = A.x;
        s = C.y + (C.y - D.y) / (C.x - D.x) * (A.x - C.x);
        return;
    }
    if (C.x == D.x && A.x != B.x) {
        t = C.x;
        s = A.y + (A.y - B.y) / (A.x - B.x) * (C.x - A.x);
        return;
    }
    // After the two returns above, either both lines are vertical or neither is. The 0 is thus
    // just a placeholder that the next test discards.
    const float m1 = A.x != B.x ? (A.y - B.y) / (A.x - B.x) : 0;
    const float m2 = C.x != D.x ? (C.y - D.y) / (C.x - D.x) : 0;
    if (A.x == B.x || m1 == m2) {
        // Parallel iso-lines meet nowhere: the cell's bilinear point stands in.
        const Pt P = Lerp(Lerp(P00, P10, lu), Lerp(P01, P11, lu), lv);
        s = P.y;
        t = P.x;
        return;
    }
    // Both lines in the form y = m x + b, set equal. Slopes 1 and -1 with b1 = 0 and b2 = 1 cross
    // at tt = 0.5, ss = 0.5.
    const float b1 = A.y - m1 * A.x, b2 = C.y - m2 * C.x;
    float tt = (b2 - b1) / (m1 - m2);
    float ss = m1 * tt + b1;
    // Tiling comes before the offset, and the rotation turns about the origin last, so the offset
    // is rotated too. An Angle of 90 gives s = tt and t = -ss.
    tt = tt * rec.vTile + rec.vOffset;
    ss = ss * rec.uTile + rec.uOffset;
    const float a = rec.Angle * 0.017453292f;
    const float ca = std::cos(a), sa = std::sin(a);
    s = ca * ss + sa * tt;
    t = ca * tt - sa * ss;
}
