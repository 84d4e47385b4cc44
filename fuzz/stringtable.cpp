// The string table of scene files.
#include "StringTable.h"
#include "XmlDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CWXmlDocument document;
    if (!document.Parse(reinterpret_cast<const char*>(data), size, CWXmlParseMode::SeveralRoots)) return 0;
    CWStringTable table;
    // The document may have several roots, and the children of each go into the same table.
    for (const CWXmlNode* node = document.GetFirstChild(); node; node = node->GetNextSibling())
        ReadStringTableElements(node->GetFirstChild(), table);
    // Looks up every stored key, so the search also runs on keys that exist.
    for (int32_t i = 0; i < table.GetCount(); ++i)
        table.GetText(table.GetPair(i).m_strKey);
    return 0;
}
