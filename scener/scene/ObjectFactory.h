#pragma once
#include <cstdint>

class GAME_OBJECT;
class LINK;
class CWXmlNode;

// One component element of an object element. make creates the component with its owner, attaches
// it and runs its reader; it returns false when the reader reported failure (the link is still
// attached then). A component type that is not built in has no make here: the element factories
// may register one (ElementFactories.h), else its element is skipped with a log text.
struct CWComponentEntry {
    const char* m_pszElement;
    bool (*make)(const CWXmlNode* element, GAME_OBJECT* pOwner, LINK** ppComponent);
    // A failed reader makes the factory detach and delete the component.
    bool m_bDropOnFailure;
};

// The component table in the order the factory tests the names; null for any other name.
const CWComponentEntry* FindComponentEntry(const char* element);

// The object-building part of the factory: a new game object from an object element (position,
// name, script, selectable flag, components in document order). Null, with nothing created, when
// the node is not an object element or has no position child. *pbCursor tells whether the name is
// "cursor". Putting the object into a list and posting its EM_CREATE are the scene's part.
GAME_OBJECT* BuildObjectFromXML(const CWXmlNode* node, bool* pbCursor);

// Attaches the components of every child of element that names one.
void ReadObjectComponents(const CWXmlNode* element, GAME_OBJECT* pObject);
