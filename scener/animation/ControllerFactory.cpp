/*
 * Keeps a list of element names with their makers and builds a controller by searching it for an
 * exact, case-sensitive match.
 */
#include "ControllerFactory.h"

#include "XmlDocument.h"

void CWControllerFactory::Register(const char* element, Maker maker) {
    for (auto& [name, m] : m_Makers)
        if (name == element) {
            // Replacing in place keeps one entry per name, so the first match in Make is the only
            // one.
            m = std::move(maker);
            return;
        }
    m_Makers.emplace_back(element, std::move(maker));
}

bool CWControllerFactory::Has(const char* element) const {
    for (const auto& entry : m_Makers)
        if (entry.first == element) return true;
    return false;
}

ANILINK* CWControllerFactory::Make(const CWXmlNode* element, CWBoneObject* pOwner) const {
    if (!element || element->GetNodeType() != CWXmlNodeType::Element) return nullptr;
    for (const auto& [name, maker] : m_Makers)
        if (name == element->GetNodeName()) return maker(element, pOwner);
    return nullptr;
}
