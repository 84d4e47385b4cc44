#pragma once
#include "BoneObject.h"
#include "ObjectScript.h"

#include <memory>

// The scripted scene object: a bone object with its own script binding and the flag that makes it
// pickable. Every script method that takes a bone index checks it (0 .. m_nBoneCount - 1) and on a
// bad one changes nothing and returns false (or nothing).
class GAME_OBJECT : public CWBoneObject {
  public:
    GAME_OBJECT();
    ~GAME_OBJECT() override;

    LINK* Clone() override;

    void ReadPositionXML(const CWXmlNode* element) { ReadXML(element); }
    // Loads the script through the binding and hands it the object as "self".
    bool LoadScript(const CWString& name);
    IObjectScript* GetObjectScript() const { return m_pScript.get(); }

    // Script methods.
    bool SetBonePosition(int32_t bone, vec3_t pos);
    // Euler angles in degrees.
    bool SetBoneRotation(int32_t bone_id, vec3_t pos);
    bool SetBoneScale(int32_t bone_id, vec3_t scale);
    bool SetBoneCenter(int32_t bone_id, vec3_t center);
    bool GetBonePosition(int32_t bone_id, vec3_t& pos) const;
    bool GetBoneRotation(int32_t bone_id, vec3_t& rot) const;
    // Moves the bone by the length of delta along delta in its own axes (as of the last update).
    void MoveBoneLocal(int32_t bone_id, vec3_t delta);
    bool GetBoneBBox(int32_t bone_id, double& radius, vec3_t& bbox) const;
    bool SetBoneBBox(int32_t bone_id, double radius, vec3_t bbox);
    void Selectable(bool sel) { m_bSelectable = sel; }

    bool m_bSelectable = false;

  protected:
    explicit GAME_OBJECT(NoProxy);

  private:
    std::unique_ptr<IObjectScript> m_pScript;
};

template <> struct scProxyTraits<GAME_OBJECT> { static const scProxyClass* Class(); };
