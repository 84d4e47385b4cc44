#pragma once
// The animation module's engine-wide state: the two caches, the blend diagnostics and the
// controller factory with the built-in controllers. The engine builds one and hands its factory to
// the scene reader; it outlives every controller.
#include "AnimationHost.h"
#include "ControllerFactory.h"
#include "DirectInput.h"
#include "SkeletonBlendAnimation.h"
#include "Spline.h"

class CWAnimationSystem {
  public:
    // input: the cells the manual control reads (kept by reference).
    explicit CWAnimationSystem(const CWInputCells& input);
    ~CWAnimationSystem();
    CWAnimationSystem(const CWAnimationSystem&) = delete;
    CWAnimationSystem& operator=(const CWAnimationSystem&) = delete;

    // The scene file's controller elements.
    ANILINK* MakeController(const CWXmlNode* element, CWBoneObject* pOwner) const {
        return m_Factory.Make(element, pOwner);
    }
    // SCENE.Delete (255): the animation cache goes; splines stay until exit.
    void EmptyAnimationCache() { m_AnimHost.RemoveAll(); }

    CWAnimationHost m_AnimHost;
    CWSplineHost m_SplineHost;
    CWBlendDiagnostics m_BlendDiagnostics;
    // Further controllers register here (Register(name, maker)).
    CWControllerFactory m_Factory;

  private:
    const CWInputCells& m_Input;
};
