/*
 * Turns a text into bitmap-font glyph quads and draws them on a bone of the owner. ReadXML and
 * TextWindowCreate set font, sizes, alignment and text, then call SetText, which fixes the
 * capacity of m_pQuads and runs Layout. Layout splits the text into lines, EmitLine places a line
 * by its alignment, and BuildGlyph appends the quads. Sizes, alignment and character widths enter
 * the quads at layout time, so a later change to them shows after the next SetText; Render draws
 * the stored quads without measuring.
 */
#include "TextWindow.h"

#include "BoneObject.h"
#include "FontCache.h"
#include "MatrixStack.h"
#include "Number.h"
#include "StringTable.h"
#include "TextureHost.h"
#include "XmlDocument.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const scProxyClass kTextWindowClass = {"CWTextWindow", scProxyTraits<LINK>::Class(),
                                       &scProxyUpcast<CWTextWindow, LINK>};

} // namespace

const scProxyClass* scProxyTraits<CWTextWindow>::Class() {
    return &kTextWindowClass;
}

CWTextWindow::CWTextWindow() : CWTextWindow(nullptr, RIGHT, NoProxy{}) {
    MakeProxy(this);
}

CWTextWindow::CWTextWindow(LINK* pOwner) : CWTextWindow(pOwner, CENTER, NoProxy{}) {
    MakeProxy(this);
}

// Leaves the proxy to the public constructors, which call MakeProxy once this one has finished.
// The text starts as a single space, which lays out to no quads.
CWTextWindow::CWTextWindow(LINK* pOwner, int32_t nAlign, NoProxy)
    : LINK(NoProxy{}), text(" "), align(nAlign) {
    uptr = pOwner;
}

CWTextWindow::~CWTextWindow() {
    Retire();
}

int32_t CWTextWindow::GetObjectClass() const {
    return OBJCLASS_TEXT_WINDOW;
}

void CWTextWindow::SetFont(const char* name, int priority) {
    m_nFont = g_FontCache().Load(name, priority);
    const CWFont* font = g_FontCache().GetAt(m_nFont);
    m_nTexture = font ? font->m_nTexture : 0;
}

void CWTextWindow::ReadXML(const CWXmlNode* element) {
    if (!element) return;
    if (const char* v = element->GetAttributeValue("parent_bone_id")) nptr = ParseInt(v);
    if (const char* v = element->GetAttributeValue("texture")) SetFont(v, 1);
    if (const char* v = element->GetAttributeValue("length")) length = float(ParseFloat(v) * 0.01);
    if (const char* v = element->GetAttributeValue("height")) height = float(ParseFloat(v) * 0.01);
    if (const char* v = element->GetAttributeValue("charsize")) charsize = float(ParseFloat(v) * 0.01);
    if (const char* v = element->GetAttributeValue("text")) {
        text = ConvertUtf8Cyrillic(CWString(v));
        const int32_t n = text.GetLength();
        if (n == 0 || text.c_str()[n - 1] != ' ') text = CWString((std::string(text.c_str()) + " ").c_str());
    }
    if (const char* v = element->GetAttributeValue("align")) {
        if (std::strcmp(v, "RIGHT") == 0)
            align = RIGHT;
        else if (std::strcmp(v, "CENTER") == 0)
            align = CENTER;
        else
            align = LEFT;
    }
    // Comes last because the layout needs the font, sizes and alignment read above. An absent
    // attribute leaves its field as it was.
    SetText();
}

void CWTextWindow::SetText() {
    m_pQuads.clear();
    // reserve never lowers a capacity, so the old storage is released first; BuildGlyph takes the
    // capacity as its limit.
    m_pQuads.shrink_to_fit();
    m_pQuads.reserve(size_t(text.GetLength()));
    Layout();
}

// The font texture is a 16 x 16 grid of character cells, with widths in 32nds of a cell. Code 65
// of width 16 is column 1, row 4: u runs from 0.0625 to 0.09375, v from about 0.6895 up to 0.75,
// and the advance is half of charsize. The added 0.002 keeps the bottom edge inside the cell, off
// the row below.
float CWTextWindow::BuildGlyph(uint8_t c, float x, float y) {
    // Looked up by slot each time: records move when the cache grows.
    const CWFont* font = g_FontCache().GetAt(m_nFont);
    if (!font) return 0;
    const int32_t* widths = font->m_nWidths;
    const float cs = charsize;
    const float w = float(widths[c]) / 32.0f * cs;
    const float column = float(c % 16), row = float(c / 16);
    const float u0 = column / 16.0f;
    const float u1 = u0 + float(widths[c]) / 32.0f / 16.0f;
    const float vBottom = (15.0f - row) / 16.0f + 0.002f;
    const float vTop = (16.0f - row) / 16.0f;
    // The width is still returned when there is no room, so the caller's x moves on as usual.
    if (m_pQuads.size() >= m_pQuads.capacity()) return w; // room for the text's characters only
    CWGlyphQuad q;
    const float corners[12] = {x, y + cs, 0, x + w, y + cs, 0, x, y, 0, x + w, y, 0};
    // A, B, C then B, D, C.
    const float uv[12] = {u0, vBottom, u1, vBottom, u0, vTop, u1, vBottom, u1, vTop, u0, vTop};
    std::memcpy(q.corners, corners, sizeof corners);
    std::memcpy(q.uv, uv, sizeof uv);
    m_pQuads.push_back(q);
    m_nQuads = int32_t(m_pQuads.size());
    return w;
}

void CWTextWindow::EmitLine(int32_t from, int32_t to, float w, float y) {
    float x = 0;
    // For a line wider than the box x turns negative: it sticks out on the left when
    // right-aligned, on both sides alike when centred.
    if (align == RIGHT)
        x = length - w;
    else if (align == CENTER)
        x = (length - w) * 0.5f;
    const char* t = text.c_str();
    // The cast keeps codes above 127 from becoming negative indices where char is signed.
    for (int32_t i = from; i < to; ++i)
        x += BuildGlyph(uint8_t(t[i]), x, y);
}

void CWTextWindow::Layout() {
    m_pQuads.clear();
    m_nQuads = 0;
    const CWFont* font = g_FontCache().GetAt(m_nFont);
    if (!font || text.GetLength() == 0) return;
    const int32_t L = text.GetLength();
    if (text.c_str()[L - 1] != ' ') {
        text = CWString((std::string(text.c_str()) + " ").c_str());
        if (m_pQuads.capacity() < size_t(text.GetLength())) m_pQuads.reserve(size_t(text.GetLength()));
    }
    const int32_t* widths = font->m_nWidths; // the cache does not grow during the layout
    auto advance = [&](uint8_t c) { return float(widths[c]) / 32.0f * charsize; };
    const char* t = text.c_str(); // L characters, then at least one space
    const float space = advance(' ');
    float W = 0, y = 0;
    int32_t p = 0, s = 0;
    // Example with advances of 1 and length 4: "ab cd " gives W = 3 after "ab ", then 6 after "cd
    // ", which is too wide. The line [0, 2) goes out with W = 2, and the scan resumes at 3 for
    // "cd". A word's trailing space counts in the fit, so this text needs a length of 6 to stay on
    // one line.
    while (p < L) {
        const int32_t start = p;
        float word = 0;
        bool lineBreak = false, spaceCounted = false;
        while (p < L && t[p] != ' ' && t[p] != '\n')
            word += advance(uint8_t(t[p++]));
        if (t[p] == '\n') {
            lineBreak = true;
        } else {
            word += space;
            spaceCounted = true;
            ++p;
        }
        W += word;
        if (W > length) {
            if (start > s) {
                // The word goes to the next line: back to the previous word's trailing space.
                p = start - 1;
                // The sum still holds the previous word's space, which the finished line must not
                // count in its alignment. If the word had ended at a newline, the next pass meets
                // that newline again.
                W -= word + space;
            } else {
                // Wider than the box on its own: it keeps a line of its own.
                if (spaceCounted) {
                    --p;
                    W -= space;
                }
            }
        } else if (!lineBreak) {
            continue;
        }
        EmitLine(s, p, W, y);
        y += 0.8f * charsize;
        // Steps over the space or newline that ended the line.
        p += 1;
        W = 0;
        s = p;
        if (-height > y) return;
    }
    // Takes off the last trailing space. When the last word has already gone out as a line of its
    // own, s is past p here and EmitLine adds nothing.
    W -= space;
    p -= 1;
    EmitLine(s, p, W, y);
}

void CWTextWindow::Render(int32_t time) {
    // Without a bone the text is skipped, but the chain below still renders.
    if (const CWBone* pBone = GetOwnerBone(this)) {
        CWMatrixStack& stack = MatrixStack();
        stack.Push();
        stack.Load(pBone->m_mModelView.m);
        DrawGlyphQuads(m_nTexture, m_pQuads.data(), m_nQuads);
        stack.Pop();
    }
    if (lptr) lptr->Render(time);
}

CWString CWTextWindow::GetXML() {
    auto attribute = [](std::string& out, const char* name, const std::string& value) {
        out += name;
        out += "=\"" + value + "\" ";
    };
    auto number = [](float v) {
        char b[64];
        // Undoes the 0.01 scale of ReadXML: a length of 1 is written as 100.0000.
        std::snprintf(b, sizeof b, "%0.4f", double(v) * 100.0);
        return std::string(b);
    };
    char bone[16];
    std::snprintf(bone, sizeof bone, "%i", nptr);
    static const char* const kAlign[] = {"LEFT", "RIGHT", "CENTER"};
    std::string out = "<text_window ";
    attribute(out, "parent_bone_id", bone);
    attribute(out, "texture", TextureFileName(m_nTexture));
    attribute(out, "text", text.c_str());
    attribute(out, "length", number(length));
    attribute(out, "height", number(height));
    attribute(out, "charsize", number(charsize));
    attribute(out, "align", align >= 0 && align <= 2 ? kAlign[align] : "LEFT");
    out += ">";
    out += kXmlLineEnd;
    out += "</text_window>";
    out += kXmlLineEnd;
    return CWString(out.c_str());
}

LINK* TextWindowCreate(const CWStringTable& table, const char* text, const char* fontname, vec3_t,
                       vec3_t size, int32_t charsize, int32_t align) {
    CWTextWindow* w = new CWTextWindow;
    // Taken as given, without the 0.01 scale that ReadXML applies.
    w->charsize = float(charsize);
    w->align = align;
    w->length = size.x;
    w->height = size.y;
    w->text = table.GetText(CWString(text ? text : ""));
    // Must precede SetText: without a font, Layout makes no quads.
    w->SetFont(fontname ? fontname : "", -1);
    w->SetText();
    return w;
}
