#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// A small read-only DOM over Expat for scene files and the component readers.
//
// Text comes out byte for byte as it stands in the file: the input is read as ISO-8859-1 and every
// character is narrowed back to its byte, whatever the file's declaration says. So a UTF-8 file
// hands its UTF-8 bytes to the readers (the string table converts them). A character reference
// above U+00FF has no byte of its own and comes out as its UTF-8 bytes.
//
// Safety: no external entities are ever fetched, no parameter entities are parsed, and a document
// that declares any entity is refused, so entity expansion cannot blow up.

enum class CWXmlNodeType : int32_t {
    Element = 1,
    Attribute = 2,
    Text = 3,
    CDataSection = 4,
    ProcessingInstruction = 7,
    Comment = 8,
    Document = 9,
};

class CWXmlNode;

// The attributes of one element in document order (defaults from an attribute-list declaration
// follow the specified ones).
class CWXmlAttributeMap {
  public:
    int32_t GetLength() const { return static_cast<int32_t>(m_Items.size()); }
    // Null when the index is out of range.
    const CWXmlNode* Item(int32_t index) const;
    // The attribute whose name equals name exactly; null when there is none.
    const CWXmlNode* GetNamedItem(const char* name) const;

  private:
    friend class CWXmlBuilder;
    std::vector<const CWXmlNode*> m_Items;
};

class CWXmlNode {
  public:
    CWXmlNodeType GetNodeType() const { return m_Type; }
    // Element and attribute names, a processing instruction's target, and "#text",
    // "#cdata-section", "#comment", "#document" for the others.
    const char* GetNodeName() const { return m_Name.c_str(); }
    // Attribute values, text, comments and processing-instruction data; empty for elements and
    // the document.
    const char* GetNodeValue() const { return m_Value.c_str(); }
    int32_t GetNodeValueLength() const { return static_cast<int32_t>(m_Value.size()); }
    const CWXmlNode* GetFirstChild() const { return m_pFirstChild; }
    const CWXmlNode* GetNextSibling() const { return m_pNextSibling; }
    const CWXmlNode* GetParentNode() const { return m_pParent; }
    // Empty for every node that is not an element.
    const CWXmlAttributeMap& GetAttributes() const { return m_Attributes; }

    // Shorthands for the readers: true when the node is an element of exactly that name, and the
    // value of the named attribute (null when absent).
    bool IsElement(const char* name) const;
    const char* GetAttributeValue(const char* name) const;

  private:
    friend class CWXmlBuilder;
    friend class CWXmlDocument;
    friend class CWXmlAttributeMap;
    CWXmlNodeType m_Type = CWXmlNodeType::Element;
    std::string m_Name;
    std::string m_Value;
    CWXmlNode* m_pParent = nullptr;
    CWXmlNode* m_pFirstChild = nullptr;
    CWXmlNode* m_pLastChild = nullptr;
    CWXmlNode* m_pNextSibling = nullptr;
    CWXmlAttributeMap m_Attributes;
};

enum class CWXmlParseMode {
    // One document element, as XML requires.
    Document,
    // Any number of top-level elements (scene files may hold several): the text is parsed as if
    // its elements stood inside one invisible element after the prolog.
    SeveralRoots,
};

class CWXmlDocument {
  public:
    CWXmlDocument();
    CWXmlDocument(const CWXmlDocument&) = delete;
    CWXmlDocument& operator=(const CWXmlDocument&) = delete;

    // Parses length bytes of text. On failure the document is empty and GetErrorMessage says
    // where and why ("line L, column C: text", both counted from 1).
    bool Parse(const char* text, size_t length, CWXmlParseMode mode = CWXmlParseMode::Document);
    // Parses a NUL-terminated text.
    bool Parse(const char* text, CWXmlParseMode mode = CWXmlParseMode::Document);

    // The document node; its children are the top-level elements, comments and processing
    // instructions in document order.
    const CWXmlNode* GetDocumentNode() const { return &m_Root; }
    const CWXmlNode* GetFirstChild() const { return m_Root.m_pFirstChild; }
    // The first top-level element, null when there is none.
    const CWXmlNode* GetDocumentElement() const;
    const char* GetErrorMessage() const { return m_strError.c_str(); }

    void Clear();

  private:
    friend class CWXmlBuilder;
    CWXmlNode m_Root;
    std::deque<CWXmlNode> m_Nodes; // every node but the root; addresses stay put
    std::string m_strError;
};
