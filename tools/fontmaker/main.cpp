// fontmaker: a bitmap font (a 16 x 16 grid of glyph cells in a .tga and the advance widths in a
// .dat) from a TrueType font, for the Windows-1251 code page the engine's texts use.
#include "TextureWriter.h"
#include "ToolFile.h"
#include "ToolImage.h"
#include "ToolUsage.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Returns the exit code along with printing the message, so main can leave with a single return
// Fail(...).
int Fail(const std::string& message) {
    std::fprintf(stderr, "fontmaker: %s\n", message.c_str());
    return 1;
}

// The characters of the codes 0x80 .. 0xBF (0 where the code page has none); 0xC0 .. 0xFF are
// U+0410 .. U+044F, the codes below 0x80 are ASCII.
const uint16_t kHigh1251[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// Maps a code of 0..255 to its Unicode character; 0 means there is nothing to draw, and main then
// skips the cell. For example, 0xE0 gives 0x0410 + 0x20 = 0x0430, while 0x98 reads entry 24 of the
// table, which is 0.
uint32_t CharOf(int code) {
    if (code < 0x20) return 0; // control codes get an empty cell
    if (code < 0x80) return uint32_t(code);
    if (code < 0xC0) return kHigh1251[code - 0x80];
    return 0x0410u + uint32_t(code - 0xC0);
}

const char* const kUsage = "fontmaker [--cell PIXELS] [--condense FACTOR] FONT.ttf OUT";

// PrintHelp adds no line break after this text, so the last line carries its own.
const char kHelp[] =
    "Writes OUT.tga (16 x 16 cells of PIXELS, default 32; code c in column c mod 16 and row\n"
    "c div 16 from the top, white with the glyph's coverage as alpha) and OUT.dat (256 bytes: the\n"
    "advance of each code in 1/32 of a cell). Codes are Windows-1251. --condense narrows the\n"
    "glyphs by FACTOR (0.3 .. 1).\n";

} // namespace

// Settles the arguments first, then draws every glyph into one image in memory, and writes the two
// files only after FreeType has been shut down.
int main(int argc, char** argv) {
    int cell = 32;
    double condense = 1.0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (IsHelpArgument(argv[i])) return PrintHelp(kUsage, kHelp);
        if ((arg == "--cell" || arg == "--condense") && i + 1 < argc) {
            char* end = nullptr;
            const double v = std::strtod(argv[++i], &end);
            // The number must reach the end of the word, so "32px" is refused. An empty word
            // parses as 0 and is then turned down by either range check.
            if (!end || *end) return UsageError("fontmaker", "bad number for " + arg, kUsage);
            if (arg == "--cell") {
                // The comparison with floor refuses fractions and also NaN, which passes both
                // range tests but is not equal to itself.
                if (v < 8 || v > 64 || v != std::floor(v))
                    return UsageError("fontmaker", "--cell takes a whole number from 8 to 64", kUsage);
                cell = int(v);
            } else {
                // Written as a negated range so that NaN, for which every comparison is false, is
                // refused too.
                if (!(v >= 0.3 && v <= 1.0))
                    return UsageError("fontmaker", "--condense takes a factor from 0.3 to 1", kUsage);
                condense = v;
            }
            continue;
        }
        // A lone "-" is not an option; it counts as a file name.
        if (arg.size() > 1 && arg[0] == '-') return UsageError("fontmaker", "unknown option " + arg, kUsage);
        files.push_back(arg);
    }
    if (files.size() != 2) return UsageError("fontmaker", "needs a font and an output name", kUsage);
    std::string error;
    // A refused output name ends the run before any work on the font.
    if (!CheckFileStem(files[1] + ".tga", 0, error)) return Fail(error);

    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return Fail("FreeType did not start");
    FT_Face face = nullptr;
    if (FT_New_Face(library, files[0].c_str(), 0, &face) != 0) {
        FT_Done_FreeType(library);
        return Fail("cannot read the font " + files[0]);
    }
    // Ascender to descender fills about the cell's height.
    const int pixels = std::max(1, int(std::lround(cell * 0.8)));
    // Width 0 means the same as the height. The default cell of 32 gives a size of 26 pixels (25.6
    // rounded).
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
    // FreeType matrices are 16.16 fixed point: 0x10000 is 1, and a factor of 0.5 becomes 32768.
    // The transform also scales the advance of a loaded glyph, so the widths below shrink together
    // with the shapes.
    FT_Matrix narrow = {FT_Fixed(std::lround(condense * 65536)), 0, 0, 0x10000};
    FT_Set_Transform(face, &narrow, nullptr);
    // Size metrics are in 1/64 pixel, and the descender is negative below the baseline, hence the
    // sign change.
    const long ascender = face->size->metrics.ascender >> 6;
    const long descender = -(face->size->metrics.descender >> 6);
    // The baseline is a row counted from the top of the cell, placed so that the spare height is
    // split above and below. With a cell of 32, ascender 24 and descender 6 it is 24 + (32 - 30) /
    // 2 = 25.
    const int baseline = int(std::clamp<long>(ascender + (cell - ascender - descender) / 2, 1, cell - 1));

    CWToolImage image;
    image.nWidth = image.nHeight = 16 * cell;
    image.nChannels = 4;
    image.pixels.assign(size_t(image.nWidth) * size_t(image.nHeight) * 4, 0);
    // Every pixel is white, even outside the glyphs; only the alpha written below tells them
    // apart.
    for (size_t i = 0; i < image.pixels.size(); i += 4)
        image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = 255;
    ToolBytes widths(256, 0);

    for (int code = 0; code < 256; ++code) {
        const uint32_t ch = CharOf(code);
        if (ch == 0) continue;
        const FT_UInt glyph = FT_Get_Char_Index(face, ch);
        if (glyph == 0 && ch != ' ') continue;
        if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        const double advance = double(slot->advance.x) / 64.0;
        // The advance comes in 1/64 pixel. In a cell of 32, 832 is 13 pixels and is stored as 13;
        // in a cell of 64, the same 13 pixels are stored as 7 (6.5 rounded).
        widths[size_t(code)] = uint8_t(std::clamp(std::lround(advance / cell * 32.0), 0L, 255L));
        const FT_Bitmap& bitmap = slot->bitmap;
        // A glyph that starts left of its origin is moved right to the cell's edge instead of
        // losing its first columns. bitmap_top counts upwards from the baseline, so it is
        // subtracted.
        const int left = std::max(0, slot->bitmap_left), top = baseline - slot->bitmap_top;
        const int x0 = (code % 16) * cell, y0 = (code / 16) * cell;
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const int x = left + int(col), y = top + int(row);
                if (x < 0 || x >= cell || y < 0 || y >= cell) continue; // stays inside its own cell
                // The pitch is the byte distance between rows and can be larger than the width, so
                // rows are stepped by it.
                const uint8_t a = bitmap.buffer[size_t(row) * size_t(std::abs(bitmap.pitch)) + col];
                image.pixels[(size_t(y0 + y) * size_t(image.nWidth) + size_t(x0 + x)) * 4 + 3] = a;
            }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    ToolBytes tga;
    if (!MakeTgaFile(image, tga, error)) return Fail(error);
    if (!WriteWholeFile(files[1] + ".tga", tga, error)) return Fail(error);
    if (!WriteWholeFile(files[1] + ".dat", widths, error)) return Fail(error);
    return 0;
}
