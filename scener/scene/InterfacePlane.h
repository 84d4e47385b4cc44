#pragma once
#include "Link.h"
#include "Vector.h"

#include <cstddef>
#include <cstdint>

class CWXmlNode;

// The script's view of an interface plane (the structure IFPlane of the script headers), 88 bytes,
// little-endian. It is the plane's proxy block, so a script holding the plane reads and writes
// these fields directly. The link words show proxies and are refreshed by the plane; what a
// script writes into them is ignored.
struct IFPlaneView {
    uint32_t vptr;
    uint32_t uptr;
    int32_t nptr;
    uint32_t lptr;
    uint32_t gptr;
    int32_t texture_id;
    vec3_t size;
    vec3_t origin;
    vec3_t uvorigin;
    vec3_t uvsize;
    vec3_t color;
    float transparency;
};

static_assert(sizeof(vec3_t) == 12);
static_assert(offsetof(IFPlaneView, vptr) == 0 && offsetof(IFPlaneView, uptr) == 4 &&
              offsetof(IFPlaneView, nptr) == 8 && offsetof(IFPlaneView, lptr) == 12 &&
              offsetof(IFPlaneView, gptr) == 16);
static_assert(offsetof(IFPlaneView, texture_id) == 20 && offsetof(IFPlaneView, size) == 24 &&
              offsetof(IFPlaneView, origin) == 36 && offsetof(IFPlaneView, uvorigin) == 48 &&
              offsetof(IFPlaneView, uvsize) == 60 && offsetof(IFPlaneView, color) == 72 &&
              offsetof(IFPlaneView, transparency) == 84);
static_assert(sizeof(IFPlaneView) == 88);

// A textured, tinted rectangle on the owner's bone nptr: the building block of the 2D interface.
// Its fields (bone, texture, rectangle, texture rectangle, colour, alpha) live in its script view.
class IFPlane : public LINK {
  public:
    // The word shown as vptr in the script view.
    static constexpr uint32_t kViewTag = 0x4C504649; // "IFPL"

    IFPlane();
    explicit IFPlane(LINK* pOwner);
    ~IFPlane() override;

    int32_t GetObjectClass() const override;
    CWString GetXML() override;
    // Draws the rectangle under the model-view matrix of the owner's bone nptr, then the rest of
    // the chain. Without such a bone nothing is drawn.
    void Render(int32_t time) override;
    void Update(int32_t time) override;

    // The interface_plane element: parent_bone_id, texturename and the children position, size,
    // uvposition and uvsize.
    void ReadXML(const CWXmlNode* element);

    // The fields, as the script sees them.
    IFPlaneView& View() { return *m_pView; }
    const IFPlaneView& View() const { return *m_pView; }

    // Takes the texture's reference in place of the one the plane holds and shows it.
    void SetTexture(int32_t id);
    // Brings the bone index and the link words of the view in step with the link: a bone index
    // that a script wrote wins over the link's, the link words always show the link's.
    void SyncView();

  protected:
    IFPlane(LINK* pOwner, NoProxy);
    // Makes the proxy as the script view (falling back to host memory when the script space is full).
    void MakeView();

  private:
    IFPlaneView m_Fallback{};
    IFPlaneView* m_pView = &m_Fallback;
    int32_t m_nSeenBone = 0;   // the view's bone index after the last sync
    int32_t m_nTextureRef = 0; // the texture reference the plane holds
};

template <> struct scProxyTraits<IFPlane> { static const scProxyClass* Class(); };

// The rectangle children of a plane element in document order (a later one of a name wins):
// position, size, uvposition and uvsize; other children are ignored.
void ReadPlaneRectXML(const CWXmlNode* element, vec3_t& position, vec3_t& size, vec3_t& uvposition,
                      vec3_t& uvsize);

// A new plane without an owner on bone 0, with its texture loaded with TEXF_REPEAT; the caller
// attaches it.
LINK* CreateIFPlane(vec3_t position, vec3_t size, vec3_t uvposition, vec3_t uvsize, const char* texturename,
                    float transp = 1);
