#pragma once
#include "CWArray.h"
#include "CWString.h"

#include <cstdint>

class CWXmlNode;

// One text of a location under its key. Copies share both strings.
struct CWStringPair {
    CWString m_strKey;
    CWString m_strText;
};

// The scene's texts (window texts, comments, tool tips), looked up by key. Pairs keep the order in
// which they were added; a key added again adds a second pair, and nothing is removed until the
// table is destroyed.
class CWStringTable {
  public:
    virtual ~CWStringTable() = default;

    void Add(const CWStringPair& pair) { m_Pairs.Add(pair); }
    // The text of the first pair whose key equals key byte for byte; the key itself when none does,
    // so a window shows its key rather than nothing.
    CWString GetText(const CWString& key) const;
    // There are no numbered texts.
    const char* GetTextByNumber(int32_t number) const { return nullptr; }

    int32_t GetCount() const { return m_Pairs.GetCount(); }
    const CWStringPair& GetPair(int32_t index) const { return m_Pairs[index]; }

  private:
    CWArray<CWStringPair> m_Pairs;
};

// UTF-8 Cyrillic to the one-byte code page of the bitmap fonts: D0 xx gives xx + 0x30 and D1 xx
// gives xx + 0x70 (modulo 256); every other byte is copied. A D0 or D1 in the last place pairs with
// the terminating NUL.
CWString ConvertUtf8Cyrillic(const CWString& text);

// Adds the pairs of every "string_table" element among first and its following siblings: each
// attribute, in document order, gives its name as the key and its converted value as the text.
void ReadStringTableElements(const CWXmlNode* first, CWStringTable& table);
