#pragma once
// Scene-file text for NURBS surfaces made from control nets in code, and prepared surfaces read
// from it.
#include "NurbsSurface.h"
#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace nurbs {

struct CV {
    float x = 0, y = 0, z = 0, w = 1;
};

struct Net {
    int uOrder = 2, vOrder = 2;
    int nu = 2, nv = 2;
    std::vector<float> uKnots, vKnots;
    std::vector<CV> cvs;  // (i, j) is element i x nv + j, i along u
    std::string children; // further children of the surface element (texture channels)
};

inline std::string Num(float f) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(f));
    return buf;
}

inline std::string Knots(const std::vector<float>& knots) {
    std::string s;
    for (size_t i = 0; i < knots.size(); ++i)
        s += (i ? ";" : "") + Num(knots[i]);
    return s;
}

// Clamped, evenly spaced knots over 0..1 for n control points of the order.
inline std::vector<float> Clamped(int order, int n) {
    std::vector<float> k;
    const int inner = n - order;
    for (int i = 0; i < order; ++i)
        k.push_back(0);
    for (int i = 1; i <= inner; ++i)
        k.push_back(float(i) / float(inner + 1));
    for (int i = 0; i < order; ++i)
        k.push_back(1);
    return k;
}

inline std::string SurfaceXml(const Net& net) {
    std::string s = "<NURBSCVSurface ID=\"7\" name=\"patch\" UOrder=\"" + std::to_string(net.uOrder) +
                    "\" VOrder=\"" + std::to_string(net.vOrder) + "\" NumUCVs=\"" + std::to_string(net.nu) +
                    "\" NumVCVs=\"" + std::to_string(net.nv) + "\" NumUKnots=\"" +
                    std::to_string(net.uKnots.size()) + "\" NumVKnots=\"" +
                    std::to_string(net.vKnots.size()) + "\" UKnots=\"" + Knots(net.uKnots) + "\" VKnots=\"" +
                    Knots(net.vKnots) + "\"><CVs>";
    for (const CV& c : net.cvs)
        s += "<CV x=\"" + Num(c.x) + "\" y=\"" + Num(c.y) + "\" z=\"" + Num(c.z) + "\" w=\"" + Num(c.w) +
             "\"/>";
    return s + "</CVs>" + net.children + "</NURBSCVSurface>";
}

inline std::string ModelXml(const std::vector<std::string>& surfaces, int count) {
    std::string s = "<nurbs_model surf_count=\"" + std::to_string(count) + "\">";
    for (const std::string& surface : surfaces)
        s += surface;
    return s + "</nurbs_model>";
}

// A bilinear patch through four corners: p00 at (u, v) = (0, 0), p10 at (1, 0) and so on.
inline Net Bilinear(CV p00, CV p10, CV p01, CV p11) {
    Net net;
    net.uKnots = net.vKnots = {0, 0, 1, 1};
    net.cvs = {p00, p01, p10, p11};
    return net;
}

// A bicubic net of n x n points at x = i + offset, y = j + offset and z = height(i, j), clamped
// evenly spaced knots.
template <class Height> Net Bicubic(int n, float offset, Height height) {
    Net net;
    net.uOrder = net.vOrder = 4;
    net.nu = net.nv = n;
    net.uKnots = net.vKnots = Clamped(4, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            net.cvs.push_back({float(i) + offset, float(j) + offset, height(i, j)});
    return net;
}

// One texture record over a grid of points given row by row.
inline std::string TextureChannel(int uMax, int vMax, const std::vector<CV>& points,
                                  const std::string& extra = "") {
    std::string s = "<TextureChannels count=\"1\"><TextureSurf uMax=\"" + std::to_string(uMax) +
                    "\" vMax=\"" + std::to_string(vMax) + "\" " + extra + ">";
    for (const CV& p : points)
        s += "<TP x=\"" + Num(p.x) + "\" y=\"" + Num(p.y) + "\"/>";
    return s + "</TextureSurf></TextureChannels>";
}

// Parsed elements that live as long as the holder.
class Documents {
  public:
    const CWXmlNode* Element(const std::string& xml) {
        m_docs.push_back(std::make_unique<CWXmlDocument>());
        EXPECT_TRUE(m_docs.back()->Parse(xml.c_str())) << m_docs.back()->GetErrorMessage();
        return m_docs.back()->GetDocumentElement();
    }

  private:
    std::vector<std::unique_ptr<CWXmlDocument>> m_docs;
};

// A surface read from the net and prepared with us x vs samples; null when the reader refused it.
inline std::unique_ptr<CWNurbsSurface> Prepared(const Net& net, int us = 16, int vs = 16) {
    Documents docs;
    auto surface = std::make_unique<CWNurbsSurface>();
    if (!surface->ReadXML(docs.Element(SurfaceXml(net)))) return nullptr;
    surface->Init(us, vs);
    return surface;
}

} // namespace nurbs
