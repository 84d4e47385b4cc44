#pragma once
#include "Bone.h"
#include "Link.h"

class ANILINK;
class CWXmlNode;

// A link that owns bones: a scene object proper. Its components draw with the matrices of the
// bone they hang on.
class CWBoneObject : public LINK {
  public:
    // Bone counts above this in a scene file give no bones (and a log text).
    static constexpr int32_t kMaxBones = 4096;

    CWBoneObject();
    ~CWBoneObject() override;

    int32_t GetObjectClass() const override;
    CWString GetXML() override;
    LINK* Clone() override;
    // The chain behind the object only: a bone object's controllers get no render call.
    void Render(int32_t time) override;
    void Update(int32_t time) override;
    // The bones' world matrices as the bones stand now, as Update computes them, without drawing
    // state: for picking before the object was first updated or while it is not drawn.
    void CalcWorldMatrices();

    // The position element of a scene file: bones and controllers.
    void ReadXML(const CWXmlNode* element);

    // Script methods every bone object has.
    // Sets p_link's owner to this object and appends it (refused as LINK::Attach refuses).
    void Attach(LINK* p_link);
    // Sets the controller's owner and appends it to the controller chain.
    void AttachAnimation(ANILINK* p_link);

    // n bones with defaults in place of the current ones (none for n <= 0); false above kMaxBones.
    bool SetBoneCount(int32_t n);
    // The bone at index i, null outside 0 .. m_nBoneCount - 1.
    CWBone* GetBone(int32_t i) { return i >= 0 && i < m_nBoneCount ? &m_pBones[i] : nullptr; }
    const CWBone* GetBone(int32_t i) const { return i >= 0 && i < m_nBoneCount ? &m_pBones[i] : nullptr; }
    // Cut to 31 characters.
    void SetName(const char* name);
    const char* GetName() const { return m_szName; }

    char m_szName[32] = {};
    int32_t m_nBoneCount = 0;
    CWBone* m_pBones = nullptr;
    float m_fDepth = 0;
    int32_t m_bChanged = 1;

  protected:
    explicit CWBoneObject(NoProxy);

  private:
    void CopyFrom(const CWBoneObject& other);
};

// The bone of its owner that a link hangs on (owner uptr as a bone object, bone nptr); null when
// the link has no owner, the owner has no bones or nptr names none of them.
const CWBone* GetOwnerBone(const LINK* pLink);
// The same, but bone 0 when the index names no bone of the owner (a data fault the reader lets by).
const CWBone* GetCarryingBone(const LINK* pLink);

template <> struct scProxyTraits<CWBoneObject> { static const scProxyClass* Class(); };
