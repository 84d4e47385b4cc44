#pragma once
// The controllers of a scene file's animations list, by element name.
#include <functional>
#include <string>
#include <vector>

class ANILINK;
class CWBoneObject;
class CWXmlNode;

class CWControllerFactory {
  public:
    // Builds the controller for one element with the owner set and its reader run.
    using Maker = std::function<ANILINK*(const CWXmlNode* element, CWBoneObject* pOwner)>;

    // A later registration of the same name replaces the earlier one.
    void Register(const char* element, Maker maker);
    // Null for an element whose name has no maker.
    ANILINK* Make(const CWXmlNode* element, CWBoneObject* pOwner) const;
    bool Has(const char* element) const;

  private:
    std::vector<std::pair<std::string, Maker>> m_Makers;
};
