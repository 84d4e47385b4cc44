#pragma once
#include "Current.h"
#include "Vector.h"

#include <cstdint>

class GAME_OBJECT;
class SCENE;

// The game window's client rectangle in pixels.
struct CWClientRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The mouse picker. Once per frame, after the camera is loaded and before the scene pass, it casts
// a ray from the camera through the cursor, finds the selectable object under the mouse (3D objects
// by their bone-0 box, then interface objects by their rectangle), moves the cursor object and
// posts the mouse-over, focus and button messages. The buttons it reads are those of the previous
// scene pass's input poll, and the clock it reads is that pass's wall-clock time.
//
// The picker keeps no object pointer of its own between calls: the object under the mouse is the
// scene's m_pPicked, which the scene forgets when that object dies.
class CWPicker : public CWCurrent<CWPicker> {
  public:
    // Button events closer together than this (in milliseconds, inclusive) are one click.
    static constexpr uint32_t kClickGuard = 70;
    static constexpr float kNoHitDistance = 10000000.0f;
    // Interface objects at this depth or deeper are never picked.
    static constexpr float kInterfaceDepth = 10000.0f;

    // scene: the scene it picks in. pTypeprCell: where the quest record keeps typepr, the item held
    // on the cursor (0: none), a cell shared with scripts; null: the picker reads 0 and writes
    // nothing. Both outlive the picker.
    explicit CWPicker(SCENE& scene, int32_t* pTypeprCell = nullptr)
        : m_Scene(scene), m_pTypeprCell(pTypeprCell) {}
    virtual ~CWPicker() = default;
    CWPicker(const CWPicker&) = delete;
    CWPicker& operator=(const CWPicker&) = delete;

    // The per-frame entry.
    void ProcessMouse();
    // A key press (virtual-key code); 2 is the right mouse button.
    void OnKey(int32_t code);

    void CalcPickRay(int32_t x, int32_t y);
    // The frustum planes of the current projection matrix, normalized: right, left, top, bottom,
    // far, near.
    void CalcFrustumPlanes();
    void PickObject(bool post);
    void SendButtonMessage(int32_t id);
    // The ray against the box c +- e carried by m; the distance of the first face crossed in the
    // order +y, -x, +z, -z, +x, -y (which may be the far side).
    bool RayHitsBoneBox(const vec3_t& c, const vec3_t& e, const CWMatrix& m, float& distance) const;
    // True (distance unchanged) without an occluder; otherwise the occluder's ray test in the
    // space of the object's bone 0.
    bool RayHitsOccluder(const GAME_OBJECT* obj, float& distance) const;

    // The cursor in interface space (1024 x 768, y down) for client pixels x, y (y from the bottom).
    vec3_t InterfacePoint(int32_t x, int32_t y) const;
    // The unit vector from m_vRayOrigin towards m_vRayPoint.
    vec3_t RayDirection() const;

    // The shell's setters: the client rectangle when the window is made, the mouse on every move
    // (x from the left edge, y from the bottom edge).
    void SetClientRect(const CWClientRect& rc) { m_rcClient = rc; }
    void SetMouse(int32_t x, int32_t y) {
        m_nMouseX = x;
        m_nMouseY = y;
    }
    // The scene the picker works on; null: the one scene.

    uint32_t m_nLastClickTime = 0;
    // Some button event passed the guard already; before that nothing is dropped.
    bool m_bClickSeen = false;
    CWClientRect m_rcClient;
    int32_t m_nMouseX = 0, m_nMouseY = 0;
    vec3_t m_vRayPoint;
    vec3_t m_vRayOrigin;
    float m_Planes[6][4] = {};
    // The picked point of the last PickObject.
    vec3_t m_vHitPoint;
    // The button states of the previous frame.
    uint8_t m_nLastLButton = 0;
    uint8_t m_nLastRButton = 0;

  private:
    SCENE& Scene() const { return m_Scene; }
    SCENE& m_Scene;
    int32_t* m_pTypeprCell;
};

// The one picker.
CWPicker& picker();
