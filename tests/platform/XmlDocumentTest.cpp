/*
 * Parses XML text into a tree and checks it by following first-child and next-sibling links and
 * reading names, values and attributes as C strings. Parse() either succeeds and leaves an empty
 * error message, or fails, leaves no tree and gives a message with position and reason. The tests
 * run it in two modes: one root element as the standard demands, or several top-level elements in
 * a row. They also fix what the parser does with bytes above 0x7F, entity declarations, very deep
 * nesting and explicit lengths.
 */
#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// Walks one level only, without going down into children. A null start gives an empty list.
std::vector<std::string> Names(const CWXmlNode* first) {
    std::vector<std::string> names;
    for (const CWXmlNode* n = first; n; n = n->GetNextSibling())
        names.emplace_back(n->GetNodeName());
    return names;
}

// Goes by index, so the result also shows the order in which the map keeps the attributes.
std::vector<std::string> AttributePairs(const CWXmlNode* element) {
    std::vector<std::string> pairs;
    const CWXmlAttributeMap& map = element->GetAttributes();
    for (int32_t i = 0; i < map.GetLength(); ++i)
        pairs.push_back(std::string(map.Item(i)->GetNodeName()) + "=" + map.Item(i)->GetNodeValue());
    return pairs;
}

} // namespace

TEST(XmlDocument, TreeKeepsDocumentOrderKindsAndWhiteSpace) {
    CWXmlDocument doc;
    ASSERT_TRUE(
        doc.Parse("<?xml version=\"1.0\"?>\n<!-- top -->\n"
                  "<scene>\n  <camera fov=\"40\"/><?pi data?><!--c--><![CDATA[<raw>]]>tail</scene>\n"))
        << doc.GetErrorMessage();

    const CWXmlNode* top = doc.GetFirstChild();
    // The XML declaration and the line breaks between top-level nodes leave no nodes behind,
    // unlike white space inside an element.
    EXPECT_EQ(Names(top), (std::vector<std::string>{"#comment", "scene"}));
    EXPECT_EQ(top->GetNodeType(), CWXmlNodeType::Comment);
    EXPECT_STREQ(top->GetNodeValue(), " top ");

    const CWXmlNode* scene = doc.GetDocumentElement();
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(scene->IsElement("scene"));
    EXPECT_FALSE(scene->IsElement("Scene"));
    // An element has no value of its own; its text is in its child nodes.
    EXPECT_STREQ(scene->GetNodeValue(), "");
    EXPECT_EQ(scene->GetParentNode(), doc.GetDocumentNode());
    EXPECT_EQ(doc.GetDocumentNode()->GetNodeType(), CWXmlNodeType::Document);

    // The children come in the order of the source: white space, camera, processing instruction,
    // comment, CDATA section, text.
    const CWXmlNode* n = scene->GetFirstChild();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->GetNodeType(), CWXmlNodeType::Text); // white space in element content stays
    EXPECT_STREQ(n->GetNodeValue(), "\n  ");
    n = n->GetNextSibling();
    EXPECT_TRUE(n->IsElement("camera"));
    EXPECT_EQ(n->GetFirstChild(), nullptr);
    n = n->GetNextSibling();
    EXPECT_EQ(n->GetNodeType(), CWXmlNodeType::ProcessingInstruction);
    EXPECT_STREQ(n->GetNodeName(), "pi");
    EXPECT_STREQ(n->GetNodeValue(), "data");
    n = n->GetNextSibling();
    EXPECT_EQ(n->GetNodeType(), CWXmlNodeType::Comment);
    n = n->GetNextSibling();
    // The CDATA section stays a node of its own and is not joined with the text "tail" right after
    // it.
    EXPECT_EQ(n->GetNodeType(), CWXmlNodeType::CDataSection);
    EXPECT_STREQ(n->GetNodeValue(), "<raw>");
    n = n->GetNextSibling();
    EXPECT_EQ(n->GetNodeType(), CWXmlNodeType::Text);
    EXPECT_STREQ(n->GetNodeValue(), "tail");
    EXPECT_EQ(n->GetNextSibling(), nullptr);
}

TEST(XmlDocument, TextRunWithReferencesIsOneNode) {
    CWXmlDocument doc;
    ASSERT_TRUE(doc.Parse("<a>x &amp; y &#65;&lt;b</a>"));
    const CWXmlNode* text = doc.GetDocumentElement()->GetFirstChild();
    // The references split the source into several pieces, which must be joined into one value;
    // &#65; is the letter A.
    EXPECT_STREQ(text->GetNodeValue(), "x & y A<b");
    EXPECT_EQ(text->GetNextSibling(), nullptr);
}

TEST(XmlDocument, AttributesInDocumentOrderWithNamedAndIndexedAccess) {
    CWXmlDocument doc;
    // alpha and Alpha count as two different names, so this is not a duplicate attribute, which
    // XML would forbid.
    ASSERT_TRUE(doc.Parse("<string_table zeta=\"1\" alpha=\"2\" mid=\"\" Alpha=\"3\"/>"));
    const CWXmlNode* e = doc.GetDocumentElement();
    EXPECT_EQ(AttributePairs(e), (std::vector<std::string>{"zeta=1", "alpha=2", "mid=", "Alpha=3"}));

    const CWXmlAttributeMap& map = e->GetAttributes();
    // Indexes outside 0..3 give null, at both ends.
    EXPECT_EQ(map.Item(-1), nullptr);
    EXPECT_EQ(map.Item(4), nullptr);
    ASSERT_NE(map.GetNamedItem("alpha"), nullptr);
    EXPECT_EQ(map.GetNamedItem("alpha")->GetNodeType(), CWXmlNodeType::Attribute);
    EXPECT_STREQ(map.GetNamedItem("alpha")->GetNodeValue(), "2");
    EXPECT_STREQ(map.GetNamedItem("Alpha")->GetNodeValue(), "3"); // names are case-sensitive
    EXPECT_EQ(map.GetNamedItem("ALPHA"), nullptr);
    EXPECT_EQ(map.GetNamedItem(nullptr), nullptr);
    EXPECT_STREQ(e->GetAttributeValue("mid"), ""); // present but empty differs from absent
    EXPECT_EQ(e->GetAttributeValue("absent"), nullptr);
    // Nodes that are not elements have no attributes.
    EXPECT_EQ(doc.GetDocumentNode()->GetAttributes().GetLength(), 0);
}

TEST(XmlDocument, EveryHighByteComesOutUnchanged) {
    // All bytes 0x80..0xFF in an attribute value, in text and in a name, under any declaration.
    std::string high;
    // The counter is an int because an unsigned char would wrap from 0xFF to 0 and the loop would
    // never end.
    for (int b = 0x80; b <= 0xFF; ++b)
        high.push_back(static_cast<char>(b));
    for (const char* decl : {"", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                             "<?xml version=\"1.0\" encoding=\"windows-1251\"?>"}) {
        SCOPED_TRACE(decl);
        // The run of 0x80 to 0xFF is not valid UTF-8, and yet it has to parse under a UTF-8
        // declaration too. The declared encoding must therefore neither reject nor convert bytes.
        std::string text = std::string(decl) + "<a k=\"" + high + "\">" + high + "<n\xE9\xC0/></a>";
        CWXmlDocument doc;
        ASSERT_TRUE(doc.Parse(text.c_str())) << doc.GetErrorMessage();
        const CWXmlNode* a = doc.GetDocumentElement();
        // The left side is a C string, but the comparison with a std::string goes by content, not
        // by address.
        EXPECT_EQ(a->GetAttributeValue("k"), high);
        EXPECT_EQ(a->GetFirstChild()->GetNodeValue(), high);
        EXPECT_STREQ(a->GetFirstChild()->GetNextSibling()->GetNodeName(), "n\xE9\xC0");
    }
}

TEST(XmlDocument, Utf8CyrillicValueKeepsItsBytesAndReferencesMapAsExpected) {
    CWXmlDocument doc;
    // A UTF-8 BOM is accepted; a reference below U+0100 gives its byte, above it its UTF-8 bytes.
    ASSERT_TRUE(doc.Parse("\xEF\xBB\xBF<a t=\"\xD0\x94\xD0\xB0\" r=\"&#xE9;&#x410;\"/>"))
        << doc.GetErrorMessage();
    EXPECT_STREQ(doc.GetDocumentElement()->GetAttributeValue("t"), "\xD0\x94\xD0\xB0");
    // &#xE9; lies below U+0100 and becomes the single byte E9. &#x410; becomes two bytes: its
    // upper bits 0x10 give D0 and its lower six bits 0x10 give 90.
    EXPECT_STREQ(doc.GetDocumentElement()->GetAttributeValue("r"), "\xE9\xD0\x90");
}

TEST(XmlDocument, SeveralTopLevelScenesInTheirMode) {
    // The DOCTYPE holds a ] and a > inside a comment and another > inside a quoted default. A
    // search for its end that stopped at the first such character would cut it short.
    const char* text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE scene [ <!ELEMENT scene ANY> <!-- ] > --> <!ATTLIST scene id CDATA '>'> ]>\n"
        "<!-- first -->\n<scene n=\"1\"><x/></scene>\n<?pi?>\n<scene n=\"2\"/>\n";
    CWXmlDocument doc;
    // Without a mode argument a single root is required, so the second scene is an error.
    EXPECT_FALSE(doc.Parse(text));
    EXPECT_NE(std::string(doc.GetErrorMessage()).find("junk after document element"), std::string::npos);
    // The first scene was complete before the error, but nothing of it may remain.
    EXPECT_EQ(doc.GetFirstChild(), nullptr);

    ASSERT_TRUE(doc.Parse(text, CWXmlParseMode::SeveralRoots)) << doc.GetErrorMessage();
    EXPECT_EQ(Names(doc.GetFirstChild()), (std::vector<std::string>{"#comment", "scene", "pi", "scene"}));
    // With several roots this is the first of them; the others are reached as its siblings.
    const CWXmlNode* first = doc.GetDocumentElement();
    EXPECT_STREQ(first->GetAttributeValue("n"), "1");
    EXPECT_STREQ(first->GetAttributeValue("id"), ">"); // the declared default follows
    // The top-level elements hang directly on the document node, with no extra element in between.
    EXPECT_EQ(first->GetParentNode(), doc.GetDocumentNode());
    EXPECT_TRUE(first->GetFirstChild()->IsElement("x"));
    // Two steps, because the processing instruction sits between the two scenes.
    EXPECT_STREQ(first->GetNextSibling()->GetNextSibling()->GetAttributeValue("n"), "2");

    // One root parses the same in both modes.
    ASSERT_TRUE(doc.Parse("<scene/>", CWXmlParseMode::SeveralRoots));
    EXPECT_EQ(Names(doc.GetFirstChild()), (std::vector<std::string>{"scene"}));
}

TEST(XmlDocument, ParseErrorsCarryPositionAndReason) {
    // The message need only be contained in the real one, so a case can leave out the position
    // where it does not matter.
    struct Case {
        const char* text;
        CWXmlParseMode mode;
        const char* message;
    };
    // Columns count from 1 and, for a mismatched tag, point at the name in the end tag. In "
    // <b></c>" the start tag takes columns 3 to 5 and "</" takes 6 and 7, so c is at 8. In
    // "<a/><b></c>" the same count gives 10.
    const Case cases[] = {
        {"<a>\n  <b></c></a>", CWXmlParseMode::Document, "line 2, column 8: mismatched tag"},
        {"<a>\n  <b></c></a>", CWXmlParseMode::SeveralRoots, "line 2, column 8: mismatched tag"},
        // On the line of the inserted start tag the columns are the file's own.
        {"<a/><b></c>", CWXmlParseMode::SeveralRoots, "line 1, column 10: mismatched tag"},
        {"", CWXmlParseMode::Document, "line 1, column 1: no element found"},
        {"", CWXmlParseMode::SeveralRoots, "line 1, column 1: no element found"},
        {" <!-- only -->", CWXmlParseMode::SeveralRoots, "no element found"},
        {"<scene>", CWXmlParseMode::SeveralRoots, "no element found"},
        {"<a x=1/>", CWXmlParseMode::Document, "line 1, column 6: not well-formed (invalid token)"},
        {"<a/>junk", CWXmlParseMode::SeveralRoots, "text outside the top-level elements"},
        {"junk<a/>", CWXmlParseMode::SeveralRoots, "text outside the top-level elements"},
        {"<a/><![CDATA[x]]>", CWXmlParseMode::SeveralRoots, "text outside the top-level elements"},
        // Our own end tag cannot be closed from inside the text.
        {"<a/></w><b/>", CWXmlParseMode::SeveralRoots, "mismatched tag"},
        {"<a/></w>", CWXmlParseMode::SeveralRoots, "mismatched tag"},
        {"<!DOCTYPE a [", CWXmlParseMode::SeveralRoots, ""},
        {"<a>&undefined;</a>", CWXmlParseMode::Document, "undefined entity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CWXmlDocument doc;
        EXPECT_FALSE(doc.Parse(c.text, c.mode));
        std::string message = doc.GetErrorMessage();
        // rfind with start position 0 can only match at the very beginning, so this checks that
        // each message opens with its line number.
        EXPECT_EQ(message.rfind("line ", 0), 0u) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(doc.GetFirstChild(), nullptr);
    }
}

TEST(XmlDocument, FailedParseClearsAnEarlierTreeAndSuccessClearsTheError) {
    // One object is used throughout, so that a leftover tree or message from the parse before
    // would be noticed.
    CWXmlDocument doc;
    ASSERT_TRUE(doc.Parse("<a/>"));
    EXPECT_FALSE(doc.Parse("<a>"));
    EXPECT_EQ(doc.GetDocumentElement(), nullptr);
    ASSERT_TRUE(doc.Parse("<b/>"));
    EXPECT_STREQ(doc.GetErrorMessage(), "");
    EXPECT_STREQ(doc.GetDocumentElement()->GetNodeName(), "b");
}

TEST(XmlDocument, EntityDeclarationsAreRefused) {
    // These are an external, an internal, a parameter and an unparsed entity. The last one is
    // never referenced, so the declaration itself has to be refused, not its use.
    const char* texts[] = {
        "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>",
        "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"http://example.invalid/p.dtd\"> %p;]><a/>",
        "<!DOCTYPE a [<!NOTATION n SYSTEM \"n\"><!ENTITY u SYSTEM \"u\" NDATA n>]><a/>",
    };
    for (const char* text : texts) {
        for (CWXmlParseMode mode : {CWXmlParseMode::Document, CWXmlParseMode::SeveralRoots}) {
            SCOPED_TRACE(text);
            CWXmlDocument doc;
            EXPECT_FALSE(doc.Parse(text, mode));
            EXPECT_NE(std::string(doc.GetErrorMessage()).find("entity declarations are not allowed"),
                      std::string::npos)
                << doc.GetErrorMessage();
        }
    }
    // An external subset is never fetched.
    CWXmlDocument doc;
    // A DOCTYPE that only names an external file declares no entities and is accepted. The file
    // does not exist, and the parse must not depend on it.
    EXPECT_TRUE(doc.Parse("<!DOCTYPE a SYSTEM \"/nonexistent/a.dtd\"><a/>")) << doc.GetErrorMessage();
}

TEST(XmlDocument, BillionLaughsIsRefusedQuickly) {
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    // Each entity consists of ten references to the one before, the first to the plain "lol".
    // Expanded, lol9 would be 10^9 copies of three characters, about 3 GB.
    for (int i = 1; i <= 9; ++i) {
        text += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            text += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        text += "\">";
    }
    text += "]><lolz>&lol9;</lolz>";
    // The clock starts after the text has been built, so the limit applies to the parse. One
    // second is too little for an expansion of that size, so passing means the document was turned
    // down before it.
    auto start = std::chrono::steady_clock::now();
    CWXmlDocument doc;
    EXPECT_FALSE(doc.Parse(text.c_str(), CWXmlParseMode::SeveralRoots));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(doc.GetFirstChild(), nullptr);
}

TEST(XmlDocument, DeepAndLongDocumentsParse) {
    std::string text;
    // At 20000 levels, code that calls itself once per level could run out of stack. This concerns
    // the parse and also the destruction of the tree at the end of the test.
    for (int i = 0; i < 20000; ++i)
        text += "<d>";
    for (int i = 0; i < 20000; ++i)
        text += "</d>";
    CWXmlDocument doc;
    ASSERT_TRUE(doc.Parse(text.c_str()));
    int depth = 0;
    // Going down by a loop keeps the test itself free of recursion.
    for (const CWXmlNode* n = doc.GetDocumentElement(); n; n = n->GetFirstChild())
        ++depth;
    EXPECT_EQ(depth, 20000);
}

TEST(XmlDocument, ExplicitLengthStopsAtItAndNulIsAnError) {
    CWXmlDocument doc;
    const char text[] = "<a/>garbage";
    // The 4 bytes are exactly "<a/>"; the text after them would be an error if it were read.
    EXPECT_TRUE(doc.Parse(text, 4));
    // The length is 3 + 1 + 4 = 8 bytes and has to be given, since a search for the terminator
    // would stop at the NUL after "<a>".
    EXPECT_FALSE(doc.Parse("<a>\0</a>", 8));
    EXPECT_FALSE(doc.Parse(nullptr));
}
