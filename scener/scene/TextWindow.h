#pragma once
#include "CWString.h"
#include "Link.h"
#include "PlaneDraw.h"
#include "Vector.h"

#include <cstdint>
#include <vector>

class CWStringTable;
class CWXmlNode;

// A text drawn with a bitmap font on the owner's bone nptr: wrapped word by word into a box of
// width `length`, each line aligned left, right or centred; every character is one glyph quad.
// It keeps the current colour, so it shows in the colour of whatever drew before it (an interface
// plane leaves opaque white).
class CWTextWindow : public LINK {
  public:
    enum { LEFT = 0, RIGHT = 1, CENTER = 2 };

    // The plain window (right-aligned) that TextWindowCreate makes.
    CWTextWindow();
    // The scene factory's window (centred) on an owner.
    explicit CWTextWindow(LINK* pOwner);
    ~CWTextWindow() override;

    int32_t GetObjectClass() const override;
    CWString GetXML() override;
    // The quads under the model-view matrix of the owner's bone, then the rest of the chain.
    void Render(int32_t time) override;

    // The text_window element: parent_bone_id, texture (the font), length, height, charsize (each
    // x 0.01), text (UTF-8 Cyrillic converted to the fonts' code page) and align; then the layout.
    void ReadXML(const CWXmlNode* element);
    // Takes a font from the cache (one reference, never given back) and its texture.
    void SetFont(const char* name, int priority);
    // Room for the text's quads, then the layout.
    void SetText();
    void Layout();
    // Appends the quad of code c with its top-left corner at (x, y); returns its advance.
    float BuildGlyph(uint8_t c, float x, float y);

    const CWGlyphQuad* GetQuads() const { return m_pQuads.data(); }

    int32_t m_nTexture = 0;
    int32_t m_nFont = -1;
    float length = 1.0f;
    float height = 1.0f;
    float charsize = 0.02f;
    CWString text;
    int32_t align = CENTER;
    int32_t m_nQuads = 0;

  protected:
    CWTextWindow(LINK* pOwner, int32_t nAlign, NoProxy);

  private:
    // Builds the characters [from, to) as one line of width w at offset y.
    void EmitLine(int32_t from, int32_t to, float w, float y);

    std::vector<CWGlyphQuad> m_pQuads;
};

template <> struct scProxyTraits<CWTextWindow> { static const scProxyClass* Class(); };

// The script function: an unattached window (no owner) with the table's text for the key text,
// the font fontname (priority -1), length and height from size; pos is not used.
LINK* TextWindowCreate(const CWStringTable& table, const char* text, const char* fontname, vec3_t pos,
                       vec3_t size, int32_t charsize, int32_t align);
