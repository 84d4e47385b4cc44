/*
 * Keeps component makers in a list searched by exact element name. A second registration replaces
 * the maker in place, so a name has one entry and the latest maker wins.
 */
#include "ElementFactories.h"

namespace {

template <class Entries, class Make> void Put(Entries& entries, const char* element, Make make) {
    if (!element) return;
    for (auto& e : entries)
        if (e.strElement == element) {
            e.make = make;
            return;
        }
    entries.push_back({element, make});
}

// An unknown or null name gives a null maker, so callers have to test the result before calling
// it.
template <class Entries> auto Find(const Entries& entries, const char* element) -> decltype(entries[0].make) {
    if (!element) return nullptr;
    for (const auto& e : entries)
        if (e.strElement == element) return e.make;
    return nullptr;
}

} // namespace

void CWElementFactories::SetComponent(const char* element, ComponentMake make) {
    Put(m_Components, element, make);
}

CWElementFactories::ComponentMake CWElementFactories::FindComponent(const char* element) const {
    return Find(m_Components, element);
}
