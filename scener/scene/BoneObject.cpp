/*
 * Implements the object that owns an array of bones, carries controllers on gptr and can itself
 * hang on a bone of another object. Update places the object on its owner's bone through the
 * matrix stack, calculates the bones in index order, then runs the controllers and the rest of its
 * chain. ReadXML and GetXML move the bones and controllers from and to the scene file.
 * GetOwnerBone and GetCarryingBone let a link find the bone that it sits on.
 */
#include "BoneObject.h"

#include "AniLink.h"
#include "ElementFactories.h"
#include "Log.h"
#include "MatrixStack.h"
#include "Number.h"
#include "XmlDocument.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

const scProxyClass kBoneObjectClass = {"CWBoneObject", scProxyTraits<LINK>::Class(),
                                       &scProxyUpcast<CWBoneObject, LINK>};

// Keeps the matrix stack in model-view mode for the update and restores the mode after it.
class ModelViewMode {
  public:
    // Remembers the mode even when nothing needs switching, so that the destructor can tell
    // whether there is anything to restore.
    ModelViewMode() : m_Old(MatrixStack().GetMode()) {
        if (m_Old != CWMatrixStack::MODELVIEW) MatrixStack().MatrixMode(CWMatrixStack::MODELVIEW);
    }
    ~ModelViewMode() {
        if (m_Old != CWMatrixStack::MODELVIEW) MatrixStack().MatrixMode(m_Old);
    }

  private:
    CWMatrixStack::Mode m_Old;
};

} // namespace

const scProxyClass* scProxyTraits<CWBoneObject>::Class() {
    return &kBoneObjectClass;
}

CWBoneObject::CWBoneObject() : LINK(NoProxy{}) {
    MakeProxy(this);
}

CWBoneObject::CWBoneObject(NoProxy) : LINK(NoProxy{}) {}

CWBoneObject::~CWBoneObject() {
    // Comes first so that the proxy is no longer valid by the time the bones are freed.
    Retire();
    delete[] m_pBones;
    m_pBones = nullptr;
    m_nBoneCount = 0;
}

int32_t CWBoneObject::GetObjectClass() const {
    return OBJCLASS_GAME_OBJECT;
}

void CWBoneObject::SetName(const char* name) {
    std::snprintf(m_szName, sizeof m_szName, "%s", name ? name : "");
}

// The old bones are freed before the count is checked, so a refused count leaves the object with
// none, and pointers to earlier bones are invalid after any call. Zero or a negative count also
// leaves no bones, but counts as success.
bool CWBoneObject::SetBoneCount(int32_t n) {
    delete[] m_pBones;
    m_pBones = nullptr;
    m_nBoneCount = 0;
    if (n > kMaxBones) return false;
    if (n > 0) {
        m_pBones = new CWBone[static_cast<size_t>(n)];
        m_nBoneCount = n;
    }
    return true;
}

// Copies name, bones with their matrices, depth and change flag; owner, bone number, links and
// controllers are not taken over. The other object must not be this one, because SetBoneCount
// frees the bones here before they are copied.
void CWBoneObject::CopyFrom(const CWBoneObject& other) {
    std::memcpy(m_szName, other.m_szName, sizeof m_szName);
    SetBoneCount(other.m_nBoneCount);
    for (int32_t i = 0; i < m_nBoneCount; ++i)
        m_pBones[i] = other.m_pBones[i];
    m_fDepth = other.m_fDepth;
    m_bChanged = other.m_bChanged;
}

LINK* CWBoneObject::Clone() {
    CWBoneObject* p = new CWBoneObject;
    p->CopyFrom(*this);
    return p;
}

void CWBoneObject::Render(int32_t time) {
    if (lptr) lptr->Render(time);
}

const CWBone* GetOwnerBone(const LINK* pLink) {
    // The class is checked before the cast below, since uptr may point to a LINK that has no
    // bones.
    if (!pLink || !pLink->uptr || pLink->uptr->GetObjectClass() != OBJCLASS_GAME_OBJECT) return nullptr;
    return static_cast<const CWBoneObject*>(pLink->uptr)->GetBone(pLink->nptr);
}

// Falls back to bone 0 when nptr names no bone of the owner; the result is still null for a link
// without a bone object as owner.
const CWBone* GetCarryingBone(const LINK* pLink) {
    if (const CWBone* b = GetOwnerBone(pLink)) return b;
    if (!pLink || !pLink->uptr || pLink->uptr->GetObjectClass() != OBJCLASS_GAME_OBJECT) return nullptr;
    return static_cast<const CWBoneObject*>(pLink->uptr)->GetBone(0);
}

void CWBoneObject::Update(int32_t time) {
    ModelViewMode mode;
    CWMatrixStack& stack = MatrixStack();
    // Noted once, so that the Pop at the end matches the Push even if a controller changes uptr
    // during the update.
    const bool bAttached = uptr != nullptr;
    if (bAttached) {
        stack.Push();
        // Without such a bone the object stays where the current matrix puts it.
        if (const CWBone* pOwnerBone = GetOwnerBone(this)) stack.Load(pOwnerBone->m_mModelView.m);
    }
    // The stack stays unchanged during the loop, so each bone combines the same base matrix with
    // its own world matrix, which already contains its parents.
    for (int32_t i = 0; i < m_nBoneCount; ++i)
        m_pBones[i].CalcMatrices(1, m_pBones, m_nBoneCount);
    if (m_nBoneCount > 0) {
        const float* mv = m_pBones[0].m_mModelView.m;
        const vec3_t& c = m_pBones[0].center;
        // The distance of bone 0's centre along the view's z axis: a centre at the origin with
        // mv[14] = -12 gives 12. The sign is dropped, so a point behind the viewer gives the same
        // depth as one in front.
        m_fDepth = std::fabs(mv[2] * c.x + mv[6] * c.y + mv[10] * c.z + mv[14]);
    }
    m_bChanged = 0;
    // Controllers run after the matrices are done, so a bone that they move shows it in the next
    // update unless its matrices are calculated again before that.
    if (gptr) gptr->Animate(time);
    // Runs before the Pop: a following CWBoneObject whose nptr names no bone starts from the
    // matrix that is on the stack here.
    if (lptr) lptr->Update(time);
    if (bAttached) stack.Pop();
}

// Has the same need for parents before children as Update, but leaves the matrix stack and the
// model-view matrices alone.
void CWBoneObject::CalcWorldMatrices() {
    for (int32_t i = 0; i < m_nBoneCount; ++i)
        m_pBones[i].CalcWorld(m_pBones, m_nBoneCount);
}

void CWBoneObject::Attach(LINK* p_link) {
    AppendLink(p_link, this, "GAME_OBJECT.Attach");
}

void CWBoneObject::AttachAnimation(ANILINK* p_link) {
    if (!p_link) {
        WriteLog("AttachAnimation: refused a null controller");
        return;
    }
    if (p_link->IsInChain()) {
        WriteLog("AttachAnimation: refused a controller that is already in a chain");
        return;
    }
    p_link->m_pOwner = this;
    AddController(p_link);
}

void CWBoneObject::ReadXML(const CWXmlNode* element) {
    WriteLog("Start reading bones list");
    if (!element) {
        WriteLog("Reading bones done");
        return;
    }
    if (const char* v = element->GetAttributeValue("owner_bone_id")) nptr = ParseInt(v);
    // Without a bonecount the present number is kept, yet SetBoneCount still replaces the bones
    // with fresh ones.
    int32_t nCount = m_nBoneCount;
    if (const char* v = element->GetAttributeValue("bonecount")) nCount = ParseInt(v);
    if (!SetBoneCount(nCount)) WriteLogF("Too many bones (%i): the object gets none", nCount);
    // An object without bones ends here, so its animations element is not read either.
    if (m_nBoneCount <= 0) {
        WriteLog("Reading bones done");
        return;
    }
    const CWElementFactories* factories = CWElementFactories::Current();
    for (const CWXmlNode* c = element->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (c->IsElement("bones")) {
            for (const CWXmlNode* b = c->GetFirstChild(); b; b = b->GetNextSibling()) {
                if (!b->IsElement("bone")) continue;
                // Read into a temporary because the slot is known only once bone_id has been read.
                // A missing bone_id means slot 0, and of two bones with the same id the later one
                // wins.
                CWBone bone;
                bone.ReadXML(b);
                if (bone.bone_id < 0 || bone.bone_id >= m_nBoneCount) continue;
                // Only the range is checked, so a parent may stand later in the file than its
                // child; -1 stands for no parent.
                if (bone.parent_bone_id < -1 || bone.parent_bone_id >= m_nBoneCount) {
                    WriteLogF("Bone %i: parent bone %i does not exist, the bone has no parent", bone.bone_id,
                              bone.parent_bone_id);
                    bone.parent_bone_id = -1;
                }
                m_pBones[bone.bone_id] = bone;
            }
        } else if (c->IsElement("animations")) {
            if (!factories || !factories->Controllers()) continue;
            const CWElementFactories::ControllerMake& make = factories->Controllers();
            for (const CWXmlNode* a = c->GetFirstChild(); a; a = a->GetNextSibling()) {
                if (a->GetNodeType() != CWXmlNodeType::Element) continue;
                if (ANILINK* p = make(a, this)) {
                    // A controller that was not accepted into the chain has no other holder, so it
                    // is deleted here.
                    if (!AddController(p)) delete p;
                }
            }
        }
    }
    WriteLog("Reading bones done");
}

CWString CWBoneObject::GetXML() {
    char line[96];
    CWString out;
    // The longest line, with two 11-character numbers, takes 65 characters and fits the buffer.
    std::snprintf(line, sizeof line, "<position owner_bone_id=\"%i\" bonecount=\"%i\" >%s", nptr,
                  m_nBoneCount, kXmlLineEnd);
    out += line;
    out += "<bones>";
    out += kXmlLineEnd;
    for (int32_t i = 0; i < m_nBoneCount; ++i)
        out += m_pBones[i].GetXML();
    out += "</bones>";
    out += kXmlLineEnd;
    if (gptr) {
        out += "<animations>";
        out += kXmlLineEnd;
        // Only the head of the chain is asked here; the base ANILINK returns an empty text and
        // does not pass the call on.
        out += gptr->GetXML();
        out += "</animations>";
        out += kXmlLineEnd;
    }
    out += "</position>";
    out += kXmlLineEnd;
    return out;
}
