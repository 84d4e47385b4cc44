/*
 * Checks the way of a text from an XML file to its lookup by key. ReadStringTableElements walks
 * sibling elements and adds their attributes to the table as key and text, with two-byte Cyrillic
 * letters turned into single bytes; GetText then searches the pairs in the order they were added.
 * The table is filled across several documents, so earlier files take precedence over later ones.
 */
#include "StringTable.h"
#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes the length from the string and not from a terminator, since one conversion case yields a
// single zero byte that would otherwise read as empty.
std::string Bytes(const CWString& s) {
    return std::string(s.c_str(), static_cast<size_t>(s.GetLength()));
}

CWString Make(const std::string& bytes) {
    CWString s;
    s.AppendChars(static_cast<int>(bytes.size()), bytes.data());
    return s;
}

} // namespace

TEST(ConvertUtf8Cyrillic, TableOfCases) {
    struct Case {
        std::string in, out;
    };
    // After D0 the next byte gains 0x30, after D1 it gains 0x70, and the lead byte is dropped: D0
    // 94 gives C4, D1 80 gives F0. The sum is cut to one byte, so D1 91 gives 0x101 and thus 01.
    const Case cases[] = {
        {"\xD0\x94\xD0\xB0", "\xC4\xE0"}, // a two-letter word
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {"Latin 0123 <>&", "Latin 0123 <>&"},         // unchanged
        {"\xD0\x90\xD0\xBF\xD1\x8F", "\xC0\xEF\xFF"}, // the ends of both ranges
        {"x\xD0\x81\xD1\x91", "x\xB1\x01"},           // the same arithmetic for all
        {"\xD0\xD0", std::string(1, '\0')},           // wraps modulo 256
        {"\xD1\xD1\x41", std::string("\x41\x41", 2)}, // a D1 consumes the next byte
        {"ab\xD0", "ab\x30"},                         // pairs with the terminator
        {"ab\xD1", "ab\x70"},
        {"\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"}, // other UTF-8 stays
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Bytes(ConvertUtf8Cyrillic(Make(c.in))), c.out);
    }
}

TEST(CWStringTable, FirstExactMatchWinsAndMissingKeyYieldsTheKey) {
    CWStringTable table;
    table.Add({"tip_1", "first"});
    table.Add({"Tip_1", "case"});
    table.Add({"tip_1", "second"});
    EXPECT_STREQ(table.GetText("tip_1"), "first");
    EXPECT_STREQ(table.GetText("Tip_1"), "case");
    EXPECT_STREQ(table.GetText("tip_"), "tip_"); // no prefix match
    CWString key;
    key.Format("tip_%d", 5);
    EXPECT_STREQ(table.GetText(key), "tip_5");
    EXPECT_STREQ(table.GetText(""), "");
    EXPECT_EQ(table.GetTextByNumber(0), nullptr);
    EXPECT_EQ(table.GetTextByNumber(1), nullptr);
    EXPECT_EQ(table.GetCount(), 3);
}

TEST(CWStringTable, ReadsEveryStringTableInOrderAcrossFiles) {
    // UTF-8 texts in a file whose declaration names another encoding: the conversion still sees
    // the file's bytes.
    const char* first = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                        "<scene>\n"
                        "  <string_table comment_1=\"\xD0\x94\xD0\xB0\" tip_1=\"Tip\" />\n"
                        "  <String_Table ignored=\"x\"/>\n"
                        "  <string_table/>\n"
                        "  <other><string_table nested=\"x\"/></other>\n"
                        "  <string_table tip_2=\"two\" comment_1=\"later\"/>\n"
                        "</scene>";
    const char* second = "<scene><string_table comment_1=\"second file\" tip_3=\"\xD1\x8F\"/></scene>";
    CWStringTable table;
    for (const char* text : {first, second}) {
        // The document is gone at the end of each turn, so the pairs read after the loop must not
        // depend on it.
        CWXmlDocument doc;
        ASSERT_TRUE(doc.Parse(text, CWXmlParseMode::SeveralRoots)) << doc.GetErrorMessage();
        ReadStringTableElements(doc.GetDocumentElement()->GetFirstChild(), table);
    }
    // Two pairs come from each filled table. The differently cased element, the empty one and the
    // nested one add none, and a repeated comment_1 is kept as a further pair.
    ASSERT_EQ(table.GetCount(), 6);
    const char* keys[] = {"comment_1", "tip_1", "tip_2", "comment_1", "comment_1", "tip_3"};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_STREQ(table.GetPair(i).m_strKey, keys[i]) << i;
    EXPECT_STREQ(table.GetText("comment_1"), "\xC4\xE0");
    EXPECT_STREQ(table.GetText("tip_3"), "\xFF");
    EXPECT_STREQ(table.GetText("nested"), "nested");
    EXPECT_STREQ(table.GetText("ignored"), "ignored");

    ReadStringTableElements(nullptr, table);
    EXPECT_EQ(table.GetCount(), 6);
}
