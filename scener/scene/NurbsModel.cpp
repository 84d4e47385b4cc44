/*
 * Reads spline surfaces from XML and draws them on a bone of the owner from one shared display
 * list. ReadXML prepares the surfaces and obtains the list, while the tessellation waits for
 * Render, which calls Rebuild when the list is missing or the level or the sample grid no longer
 * matches what was last compiled.
 */
#include "NurbsModel.h"

#include "AniLink.h"
#include "BoneObject.h"
#include "Log.h"
#include "Number.h"
#include "XmlDocument.h"

#include <cmath>

namespace {

const scProxyClass kNurbsModelClass = {"CWNurbsModel", scProxyTraits<LINK>::Class(),
                                       &scProxyUpcast<CWNurbsModel, LINK>};

// The sample grid every surface is tessellated from once drawn.
constexpr int32_t kMapSize = 256;

} // namespace

const scProxyClass* scProxyTraits<CWNurbsModel>::Class() {
    return &kNurbsModelClass;
}

CWNurbsModel::CWNurbsModel(LINK* pOwner) : LINK(NoProxy{}) {
    MakeProxy(this);
}

CWNurbsModel::~CWNurbsModel() {
    Retire();
    DeleteSurfaceList(m_nList);
    m_nList = 0;
}

int32_t CWNurbsModel::GetObjectClass() const {
    return OBJCLASS_NURBS_MODEL;
}

CWString CWNurbsModel::GetXML() {
    return CWString("NURBS Model!");
}

// Grows by a factor of e every 200 units: 0.5 at the eye, about 1.36 at 200 and 3.69 at 400, so
// distant models get a coarser tolerance.
float CWNurbsModel::LevelForDistance(float d) {
    return 0.5f * std::exp(0.005f * d);
}

void CWNurbsModel::ReadXML(const CWXmlNode* element) {
    WriteLog("Loading: NURBS Model.");
    WriteLog(" Reading attributes...");
    m_pSurfaces.clear();
    surf_count = element ? ParseInt(element->GetAttributeValue("surf_count")) : 0;
    if (surf_count < 1) {
        WriteLog("ERROR: XML Surface file has no surfaces!");
        surf_count = 0;
        return;
    }
    // The array grows by the surfaces read, so a count that no element backs allocates nothing.
    for (const CWXmlNode* c = element->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!c->IsElement("NURBSCVSurface")) continue;
        // Only surfaces that were read successfully count towards the limit; a failed one leaves
        // its place to the next element.
        if (int32_t(m_pSurfaces.size()) >= surf_count) {
            WriteLog(" WARRNING: Surface amount is too big! Some of them not loaded...");
            break;
        }
        WriteLogF(" Reading surface #%d", int(m_pSurfaces.size()));
        auto surface = std::make_unique<CWNurbsSurface>();
        if (surface->ReadXML(c)) m_pSurfaces.push_back(std::move(surface));
    }
    WriteLogF("Reading DONE. %d surfaces had been loaded.", int(m_pSurfaces.size()));
    surf_count = int32_t(m_pSurfaces.size());

    // In a new model m_nMapSize is 0 and differs from kMapSize, so the first Render with a bone
    // compiles the list.
    m_nList = CreateSurfaceList();
    WriteLog("OpenGL List has been generated.");
    if (m_nList == 0) {
        WriteLog("ERROR: Unable to create GL list for NURBS Surface!");
        m_pSurfaces.clear();
        surf_count = 0;
        return;
    }
    WriteLog("Preparing surfaces to render...");
    for (auto& surface : m_pSurfaces)
        surface->Init(m_nUSamples, m_nVSamples);
    WriteLog("All surfaces are ready to render.");
}

void CWNurbsModel::Rebuild(const float* m, float level) {
    std::vector<CWSurfaceBatch> batches(m_pSurfaces.size());
    int32_t total = 0;
    for (size_t i = 0; i < m_pSurfaces.size(); ++i) {
        CWNurbsSurface& surface = *m_pSurfaces[i];
        // Both setters run only on a change, measured against the values of the last rebuild.
        // Those are stored after the loop so that every surface is compared with the same old
        // ones.
        if (m_nMapSize != kMapSize) surface.SetSampleCounts(kMapSize, kMapSize);
        if (level != m_fLevel) surface.SetLevel(level);
        surface.Draw(m, batches[i]);
        total += surface.m_nTriangles;
    }
    WriteLogF("Polygons: %d", total);
    CompileSurfaceList(m_nList, batches.data(), batches.size());
    m_fLevel = level;
    m_nMapSize = kMapSize;
}

void CWNurbsModel::Render(int32_t time) {
    if (gptr) gptr->Render(time);
    // An empty model, or one whose owner has no bone to hang on, draws nothing.
    const CWBone* bone = nullptr;
    if (uptr && uptr->GetObjectClass() == OBJCLASS_GAME_OBJECT)
        bone = static_cast<const CWBoneObject*>(uptr)->GetBone(nptr);
    if (bone && m_nList != 0) {
        const CWMatrix M = bone->m_mModelView;
        // Elements 12 to 14 are the translation, the bone's origin in eye space, so their length
        // is its distance from the eye: (3, 4, 0) gives 5.
        const float d = std::sqrt(M.m[12] * M.m[12] + M.m[13] * M.m[13] + M.m[14] * M.m[14]);
        const float level = LevelForDistance(d);
        // The level is compared exactly, so the slightest change of distance tessellates again,
        // while a bone that keeps its distance reuses the list.
        if (!SurfaceListExists(m_nList) || level != m_fLevel || m_nMapSize != kMapSize) Rebuild(M.m, level);
        if (SurfaceListExists(m_nList)) CallSurfaceList(m_nList, M.m);
    }
    if (lptr) lptr->Render(time);
}
