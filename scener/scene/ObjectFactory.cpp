/*
 * Turns an object element into a game object and hangs the components named by its child elements
 * on it. BuildObjectFromXML checks the element before it allocates, fills in position, name, flag
 * and script, then hands the object to ReadObjectComponents. That function looks each child
 * element up in a constant table, runs the maker found there or one registered in its place, and
 * removes some of the components whose reader failed.
 */
#include "ObjectFactory.h"

#include "AviPlane.h"
#include "ElementFactories.h"
#include "GameObject.h"
#include "Log.h"
#include "BoxOccluder.h"
#include "InterfacePlane.h"
#include "LightSource.h"
#include "Lod.h"
#include "Lod2.h"
#include "NurbsModel.h"
#include "ParticleEmitter.h"
#include "SrbLod.h"
#include "StupidOccluder.h"
#include "TextWindow.h"
#include "XmlDocument.h"

#include <cstring>
#include <type_traits>

namespace {

// Made without an owner and attached before it reads its element, so the reader sees its owner
// and Attach takes a link that belongs to nobody yet.
template <class T> bool MakeComponent(const CWXmlNode* element, GAME_OBJECT* pOwner, LINK** ppComponent) {
    // The caller gets the pointer before the element is read, so ReadObjectComponents can still
    // reach the component when the reader fails.
    T* p = new T(nullptr);
    *ppComponent = p;
    pOwner->Attach(p);
    // A reader that returns nothing cannot report failure, so it counts as success.
    if constexpr (std::is_void_v<decltype(p->ReadXML(element))>) {
        p->ReadXML(element);
        return true;
    } else {
        return p->ReadXML(element);
    }
}

// Tested in this order by exact name.
const CWComponentEntry kComponents[] = {
    {"particle_emitter", &MakeComponent<CWParticleEmitter>, false},
    {"lod", &MakeComponent<CWLod>, true},
    {"srb_lod", &MakeComponent<CWSrbLod>, true},
    {"light_source", &MakeComponent<CWLightSource>, false},
    {"stupid_occluder", &MakeComponent<CWStupidOccluder>, false},
    {"box_occluder", &MakeComponent<CWBoxOccluder>, false},
    {"text_window", &MakeComponent<CWTextWindow>, false},
    {"interface_plane", &MakeComponent<IFPlane>, false},
    {"avi_plane", &MakeComponent<CWAviPlane>, false},
    {"nurbs_model", &MakeComponent<CWNurbsModel>, false},
    {"lod2", &MakeComponent<CWLod2>, true},
    {"Shadow_Cast_Lod", &MakeComponent<CWShadowCastLod>, true},
};

} // namespace

const CWComponentEntry* FindComponentEntry(const char* element) {
    if (!element) return nullptr;
    for (const CWComponentEntry& entry : kComponents)
        if (std::strcmp(entry.m_pszElement, element) == 0) return &entry;
    return nullptr;
}

void ReadObjectComponents(const CWXmlNode* element, GAME_OBJECT* pObject) {
    if (!element || !pObject) return;
    for (const CWXmlNode* c = element->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (c->GetNodeType() != CWXmlNodeType::Element) continue;
        // The table decides which elements count: a child such as position is passed over
        // silently, and a registered maker is asked for only under a name the table holds.
        const CWComponentEntry* entry = FindComponentEntry(c->GetNodeName());
        if (!entry) continue;
        CWElementFactories::ComponentMake make = entry->make;
        if (const CWElementFactories* factories = CWElementFactories::Current())
            if (CWElementFactories::ComponentMake registered = factories->FindComponent(entry->m_pszElement))
                make = registered;
        if (!make) {
            WriteLogF("Component %s is not supported yet: skipped", entry->m_pszElement);
            continue;
        }
        LINK* p = nullptr;
        const bool ok = make(c, pObject, &p);
        // With the flag off, a component stays attached even though its reader failed. Detaching
        // comes before the delete so that the owner's chain keeps no pointer to freed memory.
        if (!ok && entry->m_bDropOnFailure && p) {
            p->Detach();
            delete p;
        }
    }
}

GAME_OBJECT* BuildObjectFromXML(const CWXmlNode* node, bool* pbCursor) {
    if (pbCursor) *pbCursor = false;
    if (!node || !node->IsElement("object")) return nullptr;
    const CWXmlNode* position = nullptr;
    for (const CWXmlNode* c = node->GetFirstChild(); c && !position; c = c->GetNextSibling())
        if (c->IsElement("position")) position = c;
    if (!position) return nullptr;

    GAME_OBJECT* obj = new GAME_OBJECT;
    obj->ReadPositionXML(position);
    const char* name = node->GetAttributeValue("name");
    const char* script = node->GetAttributeValue("scriptname");
    const char* selectable = node->GetAttributeValue("selectable");
    if (name && pbCursor && std::strcmp(name, "cursor") == 0) *pbCursor = true;
    // Only the exact text 1 sets the flag; "true" or "01" leaves it as constructed.
    if (selectable && std::strcmp(selectable, "1") == 0) obj->m_bSelectable = true;
    // Cut to the 31 characters the name field holds.
    obj->SetName(name ? name : "");
    obj->LoadScript(CWString(script ? script : ""));
    // Last, so component readers meet an object that already has its position, name and script.
    ReadObjectComponents(node, obj);
    return obj;
}
