/*
 * Stores a location's texts in the one-byte form the fonts use and finds them by key.
 */
#include "StringTable.h"

#include "XmlDocument.h"

#include <string>

// The scan stops at the first match, so a text added later under an existing key is never
// returned.
CWString CWStringTable::GetText(const CWString& key) const {
    for (const CWStringPair& pair : m_Pairs)
        if (pair.m_strKey == key) return pair.m_strText;
    return key;
}

CWString ConvertUtf8Cyrillic(const CWString& text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.c_str());
    int length = text.GetLength();
    std::string out;
    out.reserve(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
        unsigned char b = s[i];
        if (b == 0xD0 || b == 0xD1) {
            unsigned char next = i + 1 < length ? s[i + 1] : 0;
            // For example, D0 90 gives 0x90 + 0x30 = 0xC0, and D1 80 gives 0x80 + 0x70 = 0xF0.
            out.push_back(static_cast<char>((next + (b == 0xD0 ? 0x30 : 0x70)) & 0xFF));
            // Steps over the second byte of the pair, which would otherwise be copied as a
            // character of its own.
            ++i;
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    CWString result;
    result.AppendChars(static_cast<int>(out.size()), out.data());
    return result;
}

void ReadStringTableElements(const CWXmlNode* first, CWStringTable& table) {
    for (const CWXmlNode* node = first; node; node = node->GetNextSibling()) {
        if (!node->IsElement("string_table")) continue;
        const CWXmlAttributeMap& attributes = node->GetAttributes();
        for (int32_t i = 0; i < attributes.GetLength(); ++i) {
            const CWXmlNode* attribute = attributes.Item(i);
            table.Add(CWStringPair{CWString(attribute->GetNodeName()),
                                   ConvertUtf8Cyrillic(CWString(attribute->GetNodeValue()))});
        }
    }
}
