#pragma once
#include "AniLink.h"
#include "Jxa.h"

class GAME_OBJECT;
class CWXmlNode;

// The keyframe player: its own copy of one animation file, played on the owner's bones a number of
// times; then it posts EM_NOTIFY (lparam: its handle) and removes itself.
class CWSkeletonAnimation : public ANILINK {
  public:
    explicit CWSkeletonAnimation(CWBoneObject* pOwner);
    ~CWSkeletonAnimation() override;
    void Animate(int32_t time) override;

    // False with "failed to open animation" when no location holds the file, false without a text
    // for a wrong magic, false with a text for a damaged file. The earlier animation is kept then.
    bool Load(const char* name);
    // The scene file's skeleton_animation element: loads animation_name, plays for ever.
    void ReadXML(const CWXmlNode* element);

    // GAME_OBJECT.CreateSkeletonAnimation: a loaded player appended to owner's chain, null when the
    // file does not load.
    static CWSkeletonAnimation* Create(CWBoneObject* pOwner, const char* name, int32_t repeatcount);

    // Script methods (SKEL_ANI).
    void SetFrameRate(float fr);
    float GetFrameRate() const;
    float GetFrames() const { return float(m_Data.nFrames); }
    float GetCurFrame() const;
    float GetLastTime() const { return m_fTime; }
    float GetFrameTime() const { return m_Data.fFrameTime; }
    bool GetHalf() const;
    // Null: the owner receives the end notification again.
    void SetNotifyObj(GAME_OBJECT* obj);

    const CWJxaData& GetData() const { return m_Data; }
    float GetDuration() const { return m_fDuration; }

    float m_fTime = 0;
    int32_t m_nRepeat = 1;
    CWString m_strName;

  private:
    // Posts the end notification and deletes the player.
    void Finish();
    void ForgetNotifyObj();

    CWJxaData m_Data;
    float m_fDuration = 0;
    GAME_OBJECT* m_pNotifyObj = nullptr;
    // The notify object died: the notification goes nowhere (not to the owner).
    bool m_bNotifyObjGone = false;
    int m_nNotifyHook = 0;
};

template <> struct scProxyTraits<CWSkeletonAnimation> { static const scProxyClass* Class(); };
