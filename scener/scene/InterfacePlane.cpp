/*
 * Draws a textured rectangle whose fields live in memory that scripts can write directly. MakeView
 * places those fields in the proxy block, or leaves them in m_Fallback when there is no proxy, and
 * the rest of the code reaches them through m_pView. Since a script may change them between calls,
 * SyncView runs before the plane is updated, drawn or written as XML. The texture reference is
 * kept apart from the visible id, so script writes cannot upset its release.
 */
#include "InterfacePlane.h"

#include "AniLink.h"
#include "Bone.h"
#include "BoneObject.h"
#include "Camera.h"
#include "MatrixStack.h"
#include "Number.h"
#include "ScriptMemory.h"
#include "TextureHost.h"
#include "XmlDocument.h"

#include <cstdio>
#include <new>
#include <string>

namespace {

const scProxyClass kIFPlaneClass = {"IFPlane", scProxyTraits<LINK>::Class(), &scProxyUpcast<IFPlane, LINK>};

// Everything not set here is zero, so a new plane is white and opaque, has no size and hangs on
// bone 0.
IFPlaneView StartView() {
    IFPlaneView v{};
    v.vptr = IFPlane::kViewTag;
    v.color = vec3_t(1, 1, 1);
    v.transparency = 1;
    return v;
}

} // namespace

const scProxyClass* scProxyTraits<IFPlane>::Class() {
    return &kIFPlaneClass;
}

IFPlane::IFPlane() : IFPlane(nullptr) {}

IFPlane::IFPlane(LINK* pOwner) : IFPlane(pOwner, NoProxy{}) {
    MakeView();
}

IFPlane::IFPlane(LINK* pOwner, NoProxy) : LINK(NoProxy{}), m_Fallback(StartView()) {
    uptr = pOwner;
}

void IFPlane::MakeView() {
    MakeProxy(this, sizeof(IFPlaneView));
    // The block is built as a copy of m_Fallback, which keeps the starting values whichever memory
    // ends up in use. With a proxy of 0, m_pView goes on pointing at m_Fallback.
    if (const uint32_t proxy = GetProxy()) m_pView = new (scspaceAt(proxy)) IFPlaneView(m_Fallback);
    SyncView();
}

IFPlane::~IFPlane() {
    Retire();
    // The reference the plane took, not whatever id a script left in the view.
    if (m_nTextureRef > 0) g_TextureHost.ReleaseTexture(m_nTextureRef);
}

int32_t IFPlane::GetObjectClass() const {
    return OBJCLASS_INTERFACE_PLANE;
}

void IFPlane::SetTexture(int32_t id) {
    if (m_nTextureRef > 0) g_TextureHost.ReleaseTexture(m_nTextureRef);
    // The plane takes over the caller's reference and adds none of its own; ids of 0 or less are
    // never released.
    m_nTextureRef = id;
    m_pView->texture_id = id;
}

void IFPlane::SyncView() {
    // A plane deleted during a script call waits to be freed while its proxy block goes back to
    // the script space: from then on it keeps its fields in host memory.
    if (IsRetired() && m_pView != &m_Fallback) {
        m_Fallback = *m_pView;
        m_pView = &m_Fallback;
    }
    IFPlaneView& v = *m_pView;
    // m_nSeenBone is the index both sides agreed on last time. If it is 2 and the view says 5, a
    // script wrote the 5 and nptr follows; if the view still says 2 while nptr is 4, the view
    // takes 4. When both have changed, the script's value wins.
    if (v.nptr != m_nSeenBone)
        nptr = v.nptr; // a script moved the plane to another bone
    else
        v.nptr = nptr;
    m_nSeenBone = v.nptr;
    v.vptr = kViewTag;
    // A retired neighbour has proxy 0, so scripts see a null link instead of a dead address.
    v.uptr = uptr ? uptr->GetProxy() : 0;
    v.lptr = lptr ? lptr->GetProxy() : 0;
    v.gptr = gptr ? gptr->GetProxy() : 0;
}

void IFPlane::ReadXML(const CWXmlNode* element) {
    if (!element) return;
    if (const char* bone = element->GetAttributeValue("parent_bone_id")) {
        // All three copies are set together; otherwise the SyncView below could take an index a
        // script wrote earlier for a newer change and override the one from the XML.
        nptr = ParseInt(bone);
        m_pView->nptr = nptr;
        m_nSeenBone = nptr;
    }
    if (const char* name = element->GetAttributeValue("texturename"))
        SetTexture(g_TextureHost.LoadTexture(name, 0));
    IFPlaneView& v = *m_pView;
    ReadPlaneRectXML(element, v.origin, v.size, v.uvorigin, v.uvsize);
    SyncView();
}

void ReadPlaneRectXML(const CWXmlNode* element, vec3_t& position, vec3_t& size, vec3_t& uvposition,
                      vec3_t& uvsize) {
    // The element must not be null. An output whose child is absent keeps the value the caller
    // passed in.
    for (const CWXmlNode* child = element->GetFirstChild(); child; child = child->GetNextSibling()) {
        if (child->IsElement("position"))
            position = ReadVec3XML(child);
        else if (child->IsElement("size"))
            size = ReadVec3XML(child);
        else if (child->IsElement("uvposition"))
            uvposition = ReadVec3XML(child);
        else if (child->IsElement("uvsize"))
            uvsize = ReadVec3XML(child);
    }
}

CWString IFPlane::GetXML() {
    SyncView();
    const IFPlaneView& v = *m_pView;
    const std::string texture = TextureFileName(v.texture_id);
    char bone[16];
    std::snprintf(bone, sizeof bone, "%i", v.nptr);
    std::string text = "<interface_plane parent_bone_id=\"";
    text += bone;
    text += "\" texturename=\"" + texture + "\" >";
    text += kXmlLineEnd;
    text += WriteVec3XML("position", v.origin).c_str();
    text += WriteVec3XML("size", v.size).c_str();
    text += WriteVec3XML("uvposition", v.uvorigin).c_str();
    text += WriteVec3XML("uvsize", v.uvsize).c_str();
    text += kXmlLineEnd;
    text += "</interface_plane>";
    text += kXmlLineEnd;
    return CWString(text.c_str());
}

void IFPlane::Update(int32_t time) {
    SyncView();
    LINK::Update(time);
}

void IFPlane::Render(int32_t time) {
    SyncView();
    const IFPlaneView& v = *m_pView;
    if (const CWBone* pBone = GetOwnerBone(this)) {
        CWMatrixStack& stack = MatrixStack();
        stack.Push();
        // Load replaces the top matrix instead of multiplying it, because the bone's model-view
        // matrix is already complete; Push and Pop keep the caller's matrix intact for the rest of
        // the chain.
        stack.Load(pBone->m_mModelView.m);
        // An id a script wrote that names no texture slot draws untextured.
        const int32_t texture = g_TextureHost.GetTexture(v.texture_id) ? v.texture_id : 0;
        const float colour[4] = {v.color.x, v.color.y, v.color.z, v.transparency};
        camera().DrawInterfaceQuad(texture, colour, v.origin, v.size.x, v.size.y, v.uvorigin.x, v.uvorigin.y,
                                   v.uvsize.x, v.uvsize.y);
        stack.Pop();
    }
    // The chain goes on even when this plane has no bone to draw on.
    if (lptr) lptr->Render(time);
}

LINK* CreateIFPlane(vec3_t position, vec3_t size, vec3_t uvposition, vec3_t uvsize, const char* texturename,
                    float transp) {
    IFPlane* pPlane = new IFPlane;
    pPlane->SetTexture(g_TextureHost.LoadTexture(texturename ? texturename : "", TEXF_REPEAT));
    // The owner stays null because AppendLink refuses a link whose uptr is already set.
    IFPlaneView& v = pPlane->View();
    v.origin = position;
    v.size = size;
    v.uvorigin = uvposition;
    v.uvsize = uvsize;
    v.transparency = transp;
    return pPlane;
}
