#pragma once
#include "CameraObjects.h"
#include "Current.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class ANILINK;
class CWBoneObject;
class CWXmlNode;
class GAME_OBJECT;
class IObjectScript;
class LINK;

// Seam for factories: the makers of what the scene files and new objects name are registered once,
// when the engine builds this table, by the module that implements them (the script host, the
// animation controllers, the components still to come). While it lives it is the current table
// the readers use; with none alive only the built-in components are made, objects carry no script
// binding, controller elements are skipped and no light reaches an object.
class CWElementFactories : public CWCurrent<CWElementFactories> {
  public:
    // Creates the component with its owner, attaches it and runs its reader; false when the reader
    // reported failure (the component is still attached then).
    using ComponentMake = bool (*)(const CWXmlNode* element, GAME_OBJECT* pOwner, LINK** ppComponent);
    // The controller for an element of an object's animations list, with the owner set and its
    // reader run; null when the element names no controller. One maker serves the whole list: the
    // animation module's, which keeps its controllers by element name.
    using ControllerMake = std::function<ANILINK*(const CWXmlNode* element, CWBoneObject* pOwner)>;
    // The script binding of a new game object; null leaves the object without one.
    using ObjectScriptMake = IObjectScript* (*)(GAME_OBJECT* pObject);

    CWElementFactories() = default;

    // The maker of a component element of the component table (ObjectFactory.h); it takes the
    // place of the built-in one, if any.
    void SetComponent(const char* element, ComponentMake make);
    void SetControllers(ControllerMake make) { m_Controllers = std::move(make); }
    void SetObjectScript(ObjectScriptMake make) { m_pfnObjectScript = make; }
    // The light-source component's data for the renderer's light list.
    void SetLightAccess(const CWLightAccess& access) { m_LightAccess = access; }

    // Null when none is registered under the name.
    ComponentMake FindComponent(const char* element) const;
    const ControllerMake& Controllers() const { return m_Controllers; }
    ObjectScriptMake ObjectScript() const { return m_pfnObjectScript; }
    const CWLightAccess& LightAccess() const { return m_LightAccess; }

  private:
    template <class Make> struct Entry {
        std::string strElement;
        Make make;
    };
    std::vector<Entry<ComponentMake>> m_Components;
    ControllerMake m_Controllers;
    ObjectScriptMake m_pfnObjectScript = nullptr;
    CWLightAccess m_LightAccess;
};
