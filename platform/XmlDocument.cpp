#include "XmlDocument.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

const CWXmlNode* CWXmlAttributeMap::Item(int32_t index) const {
    if (index < 0 || index >= GetLength()) return nullptr;
    return m_Items[static_cast<size_t>(index)];
}

const CWXmlNode* CWXmlAttributeMap::GetNamedItem(const char* name) const {
    if (!name) return nullptr;
    for (const CWXmlNode* item : m_Items)
        if (std::strcmp(item->GetNodeName(), name) == 0) return item;
    return nullptr;
}

bool CWXmlNode::IsElement(const char* name) const {
    return m_Type == CWXmlNodeType::Element && name && m_Name == name;
}

const char* CWXmlNode::GetAttributeValue(const char* name) const {
    const CWXmlNode* item = m_Attributes.GetNamedItem(name);
    return item ? item->GetNodeValue() : nullptr;
}

CWXmlDocument::CWXmlDocument() {
    m_Root.m_Type = CWXmlNodeType::Document;
    m_Root.m_Name = "#document";
}

void CWXmlDocument::Clear() {
    m_Root.m_pFirstChild = m_Root.m_pLastChild = nullptr;
    m_Nodes.clear();
}

const CWXmlNode* CWXmlDocument::GetDocumentElement() const {
    for (const CWXmlNode* node = m_Root.m_pFirstChild; node; node = node->m_pNextSibling)
        if (node->m_Type == CWXmlNodeType::Element) return node;
    return nullptr;
}

namespace {

// The invisible element that holds the top-level elements in CWXmlParseMode::SeveralRoots.
const char kWrapOpen[] = "<w>";
const char kWrapClose[] = "</w>";
constexpr unsigned long kWrapOpenLength = sizeof(kWrapOpen) - 1;

// Expat hands back UTF-8; with ISO-8859-1 input every character below U+0100 is one byte of the
// file, so it goes back to that byte. Longer sequences (character references only) stay UTF-8.
void AppendNarrowed(std::string& out, const char* s, size_t n) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if ((b == 0xC2 || b == 0xC3) && i + 1 < n) {
            out.push_back(static_cast<char>(((b & 0x1F) << 6) | (p[i + 1] & 0x3F)));
            i += 2;
            continue;
        }
        size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        len = std::min(len, n - i);
        out.append(s + i, len);
        i += len;
    }
}

void AppendNarrowed(std::string& out, const char* s) {
    AppendNarrowed(out, s, std::strlen(s));
}

bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool StartsWith(const char* text, size_t length, size_t pos, const char* prefix) {
    size_t n = std::strlen(prefix);
    return pos + n <= length && std::memcmp(text + pos, prefix, n) == 0;
}

// Position just behind the first occurrence of end at or after pos, or npos.
size_t SkipPast(const char* text, size_t length, size_t pos, const char* end) {
    size_t n = std::strlen(end);
    for (; pos + n <= length; ++pos)
        if (std::memcmp(text + pos, end, n) == 0) return pos + n;
    return std::string::npos;
}

// Position behind a document type declaration starting at pos (quoted literals and the internal
// subset may hold '>'), or npos when it does not end.
size_t SkipDoctype(const char* text, size_t length, size_t pos) {
    bool inSubset = false;
    while (pos < length) {
        char c = text[pos];
        if (c == '"' || c == '\'') {
            const void* close = std::memchr(text + pos + 1, c, length - pos - 1);
            if (!close) return std::string::npos;
            pos = static_cast<size_t>(static_cast<const char*>(close) - text) + 1;
        } else if (inSubset && StartsWith(text, length, pos, "<!--")) {
            pos = SkipPast(text, length, pos + 4, "-->");
            if (pos == std::string::npos) return pos;
        } else if (inSubset && StartsWith(text, length, pos, "<?")) {
            pos = SkipPast(text, length, pos + 2, "?>");
            if (pos == std::string::npos) return pos;
        } else if (c == '[') {
            inSubset = true;
            ++pos;
        } else if (c == ']') {
            inSubset = false;
            ++pos;
        } else if (c == '>' && !inSubset) {
            return pos + 1;
        } else {
            ++pos;
        }
    }
    return std::string::npos;
}

// The end of the prolog: behind the XML declaration, comments, processing instructions, the
// document type declaration and the white space between them. Anything else (normally the first
// element) starts the content; an unterminated construct leaves it to Expat to report.
size_t FindPrologEnd(const char* text, size_t length) {
    size_t pos = 0;
    if (StartsWith(text, length, 0, "\xEF\xBB\xBF")) pos = 3;
    for (;;) {
        size_t mark = pos;
        while (pos < length && IsXmlSpace(text[pos]))
            ++pos;
        size_t next = std::string::npos;
        if (StartsWith(text, length, pos, "<?"))
            next = SkipPast(text, length, pos + 2, "?>");
        else if (StartsWith(text, length, pos, "<!--"))
            next = SkipPast(text, length, pos + 4, "-->");
        else if (StartsWith(text, length, pos, "<!DOCTYPE"))
            next = SkipDoctype(text, length, pos + 9);
        else
            return mark;
        if (next == std::string::npos) return mark;
        pos = next;
    }
}

// Line (from 1) and column (from 0) of a byte position, counted as Expat counts them: CR LF,
// CR and LF each end a line.
void LineAndColumn(const char* text, size_t pos, unsigned long& line, unsigned long& column) {
    line = 1;
    column = 0;
    for (size_t i = 0; i < pos; ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            if (text[i] == '\r' && i + 1 < pos && text[i + 1] == '\n') ++i;
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
}

} // namespace

// Builds the tree from Expat's events. No C++ exception may cross Expat's C frames: every handler
// catches its own and stops the parser.
class CWXmlBuilder {
  public:
    CWXmlBuilder(CWXmlDocument& doc, bool wrapped) : m_Doc(doc), m_bWrapped(wrapped) {}

    bool Run(const char* text, size_t length);

  private:
    static CWXmlBuilder& From(void* user) { return *static_cast<CWXmlBuilder*>(user); }

    CWXmlNode* NewChild(CWXmlNodeType type) {
        CWXmlNode* parent = m_Open.back();
        CWXmlNode& node = m_Doc.m_Nodes.emplace_back();
        node.m_Type = type;
        node.m_pParent = parent;
        if (parent->m_pLastChild)
            parent->m_pLastChild->m_pNextSibling = &node;
        else
            parent->m_pFirstChild = &node;
        parent->m_pLastChild = &node;
        return &node;
    }

    bool AtTopLevel() const { return m_Open.size() == 1; }

    void Fail(const char* message) {
        if (m_strFailure.empty()) m_strFailure = message;
        XML_StopParser(m_Parser, XML_FALSE);
    }

    static void OnStart(void* user, const XML_Char* name, const XML_Char** atts);
    static void OnEnd(void* user, const XML_Char* name);
    static void OnCharacters(void* user, const XML_Char* s, int len);
    static void OnComment(void* user, const XML_Char* data);
    static void OnProcessingInstruction(void* user, const XML_Char* target, const XML_Char* data);
    static void OnStartDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        From(user).m_bInDoctype = true;
    }
    static void OnEndDoctype(void* user) { From(user).m_bInDoctype = false; }
    static void OnStartCData(void* user);
    static void OnEndCData(void* user);
    static void OnEntityDecl(void* user, const XML_Char* entityName, int isParameterEntity,
                             const XML_Char* value, int valueLength, const XML_Char* base,
                             const XML_Char* systemId, const XML_Char* publicId,
                             const XML_Char* notationName);
    static int OnExternalEntityRef(XML_Parser parser, const XML_Char* context, const XML_Char* base,
                                   const XML_Char* systemId, const XML_Char* publicId);

    bool Feed(const char* data, size_t length, bool final);
    void SetError(unsigned long line, unsigned long column, const char* message);

    CWXmlDocument& m_Doc;
    bool m_bWrapped;
    bool m_bClosingWrapper = false;
    CWXmlNode* m_pCData = nullptr; // the open CDATA section
    bool m_bInDoctype = false;     // comments and instructions there belong to no node
    int m_nWrapperDepth = 0;       // 1 while the invisible element is open
    XML_Parser m_Parser = nullptr;
    std::vector<CWXmlNode*> m_Open; // the document node and the open elements
    std::string m_strFailure;       // set by a handler that stopped the parser
};

void CWXmlBuilder::OnStart(void* user, const XML_Char* name, const XML_Char** atts) {
    CWXmlBuilder& self = From(user);
    try {
        if (self.m_bWrapped && self.m_nWrapperDepth == 0) {
            self.m_nWrapperDepth = 1;
            return;
        }
        CWXmlNode* element = self.NewChild(CWXmlNodeType::Element);
        AppendNarrowed(element->m_Name, name);
        for (const XML_Char** a = atts; a[0]; a += 2) {
            CWXmlNode& attr = self.m_Doc.m_Nodes.emplace_back();
            attr.m_Type = CWXmlNodeType::Attribute;
            attr.m_pParent = element;
            AppendNarrowed(attr.m_Name, a[0]);
            AppendNarrowed(attr.m_Value, a[1]);
            element->m_Attributes.m_Items.push_back(&attr);
        }
        self.m_Open.push_back(element);
    } catch (...) {
        self.Fail("out of memory");
    }
}

void CWXmlBuilder::OnEnd(void* user, const XML_Char*) {
    CWXmlBuilder& self = From(user);
    if (self.AtTopLevel()) {
        // Only the invisible element closes here, and only with our own end tag.
        if (!self.m_bClosingWrapper) {
            self.Fail("mismatched tag");
            return;
        }
        self.m_nWrapperDepth = 0;
        return;
    }
    self.m_Open.pop_back();
}

void CWXmlBuilder::OnCharacters(void* user, const XML_Char* s, int len) {
    CWXmlBuilder& self = From(user);
    if (len <= 0) return;
    if (self.AtTopLevel()) {
        // Only the several-roots mode sees text at the top: white space is dropped as in any
        // document's prolog and epilog; anything else is junk outside the elements.
        if (!std::all_of(s, s + len, IsXmlSpace)) self.Fail("text outside the top-level elements");
        return;
    }
    try {
        if (self.m_pCData) {
            AppendNarrowed(self.m_pCData->m_Value, s, static_cast<size_t>(len));
            return;
        }
        CWXmlNode* last = self.m_Open.back()->m_pLastChild;
        // Expat delivers a run of text in pieces; a DOM holds it as one node.
        if (!last || last->m_Type != CWXmlNodeType::Text) {
            last = self.NewChild(CWXmlNodeType::Text);
            last->m_Name = "#text";
        }
        AppendNarrowed(last->m_Value, s, static_cast<size_t>(len));
    } catch (...) {
        self.Fail("out of memory");
    }
}

void CWXmlBuilder::OnStartCData(void* user) {
    CWXmlBuilder& self = From(user);
    if (self.AtTopLevel()) {
        self.Fail("text outside the top-level elements");
        return;
    }
    try {
        // Every section is a node of its own, even an empty one or one next to another.
        self.m_pCData = self.NewChild(CWXmlNodeType::CDataSection);
        self.m_pCData->m_Name = "#cdata-section";
    } catch (...) {
        self.Fail("out of memory");
    }
}

void CWXmlBuilder::OnEndCData(void* user) {
    From(user).m_pCData = nullptr;
}

void CWXmlBuilder::OnComment(void* user, const XML_Char* data) {
    CWXmlBuilder& self = From(user);
    if (self.m_bInDoctype) return;
    try {
        CWXmlNode* node = self.NewChild(CWXmlNodeType::Comment);
        node->m_Name = "#comment";
        AppendNarrowed(node->m_Value, data);
    } catch (...) {
        self.Fail("out of memory");
    }
}

void CWXmlBuilder::OnProcessingInstruction(void* user, const XML_Char* target, const XML_Char* data) {
    CWXmlBuilder& self = From(user);
    if (self.m_bInDoctype) return;
    try {
        CWXmlNode* node = self.NewChild(CWXmlNodeType::ProcessingInstruction);
        AppendNarrowed(node->m_Name, target);
        AppendNarrowed(node->m_Value, data);
    } catch (...) {
        self.Fail("out of memory");
    }
}

void CWXmlBuilder::OnEntityDecl(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                const XML_Char*, const XML_Char*, const XML_Char*) {
    // Scene files never need entities; refusing them all rules out expansion bombs and external
    // references alike.
    From(user).Fail("entity declarations are not allowed");
}

int CWXmlBuilder::OnExternalEntityRef(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                      const XML_Char*) {
    return XML_STATUS_ERROR;
}

void CWXmlBuilder::SetError(unsigned long line, unsigned long column, const char* message) {
    char where[64];
    std::snprintf(where, sizeof where, "line %lu, column %lu: ", line, column + 1);
    m_Doc.m_strError = where;
    m_Doc.m_strError += message;
}

bool CWXmlBuilder::Feed(const char* data, size_t length, bool final) {
    // XML_Parse takes an int length.
    constexpr size_t kChunk = size_t(1) << 24;
    do {
        size_t n = std::min(length, kChunk);
        bool last = final && n == length;
        if (XML_Parse(m_Parser, data, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
            return false;
        data += n;
        length -= n;
    } while (length > 0);
    return true;
}

bool CWXmlBuilder::Run(const char* text, size_t length) {
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("ISO-8859-1"),
                                                                        XML_ParserFree);
    m_Parser = parser.get();
    if (!m_Parser) {
        m_Doc.m_strError = "line 1, column 1: out of memory";
        return false;
    }
    XML_SetUserData(m_Parser, this);
    XML_SetElementHandler(m_Parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(m_Parser, OnCharacters);
    XML_SetCommentHandler(m_Parser, OnComment);
    XML_SetProcessingInstructionHandler(m_Parser, OnProcessingInstruction);
    XML_SetCdataSectionHandler(m_Parser, OnStartCData, OnEndCData);
    XML_SetDoctypeDeclHandler(m_Parser, OnStartDoctype, OnEndDoctype);
    XML_SetEntityDeclHandler(m_Parser, OnEntityDecl);
    XML_SetExternalEntityRefHandler(m_Parser, OnExternalEntityRef);
    XML_SetParamEntityParsing(m_Parser, XML_PARAM_ENTITY_PARSING_NEVER);
    m_Open.assign(1, &m_Doc.m_Root);

    bool ok;
    size_t prologEnd = 0;
    if (!m_bWrapped) {
        ok = Feed(text, length, true);
    } else {
        prologEnd = FindPrologEnd(text, length);
        ok = Feed(text, prologEnd, false) && Feed(kWrapOpen, kWrapOpenLength, false) &&
             Feed(text + prologEnd, length - prologEnd, false);
        if (ok && m_Open.size() == 1 && m_nWrapperDepth == 1) {
            if (!m_Doc.GetDocumentElement()) {
                // As in a plain document, a text without any element is not a document.
                unsigned long line, column;
                LineAndColumn(text, length, line, column);
                SetError(line, column, XML_ErrorString(XML_ERROR_NO_ELEMENTS));
                m_Doc.Clear();
                return false;
            }
            m_bClosingWrapper = true;
            ok = Feed(kWrapClose, sizeof(kWrapClose) - 1, true);
        } else if (ok) {
            // An element is still open: the final call lets Expat report it.
            ok = Feed("", 0, true);
        }
    }

    if (!ok) {
        unsigned long line = XML_GetCurrentLineNumber(m_Parser);
        unsigned long column = XML_GetCurrentColumnNumber(m_Parser);
        if (m_bWrapped) {
            // Positions behind the inserted start tag on its line are shifted by its length.
            unsigned long wrapLine, wrapColumn;
            LineAndColumn(text, prologEnd, wrapLine, wrapColumn);
            if (line == wrapLine && column >= wrapColumn + kWrapOpenLength) column -= kWrapOpenLength;
        }
        XML_Error code = XML_GetErrorCode(m_Parser);
        std::string message = code == XML_ERROR_ABORTED && !m_strFailure.empty()
                                  ? m_strFailure
                                  : std::string(XML_ErrorString(code) ? XML_ErrorString(code) : "error");
        SetError(line, column, message.c_str());
        m_Doc.Clear();
        return false;
    }
    return true;
}

bool CWXmlDocument::Parse(const char* text, size_t length, CWXmlParseMode mode) {
    Clear();
    m_strError.clear();
    if (!text) text = "";
    try {
        CWXmlBuilder builder(*this, mode == CWXmlParseMode::SeveralRoots);
        return builder.Run(text, length);
    } catch (const std::bad_alloc&) {
        Clear();
        m_strError = "line 1, column 1: out of memory";
        return false;
    }
}

bool CWXmlDocument::Parse(const char* text, CWXmlParseMode mode) {
    return Parse(text, text ? std::strlen(text) : 0, mode);
}
