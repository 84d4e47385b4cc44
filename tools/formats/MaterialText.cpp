/*
 * Reads a material description of one field per line and builds the bytes of a .MAT file from the
 * result. The parser finds each field's number in a key table and picks the value check by that
 * number, so the table and the switch have to agree. It stops at the first fault and reports its
 * line; only the conflict between version and switches waits until the end. The writer does no
 * checking and takes the description as it stands.
 */
#include "MaterialText.h"

#include "TextWords.h"

#include <charconv>
#include <sstream>
#include <vector>

const char* const kMaterialTextHelp =
    "One field per line; blank lines and lines starting with # are skipped; each field at most once.\n"
    "  version N          1 or 2 (default 2); version 1 has neither switch\n"
    "  ambient R G B      colour bytes 0..255 (default 0 0 0)\n"
    "  diffuse R G B\n"
    "  specular R G B\n"
    "  values A B C       the three material values (default 0 0 0)\n"
    "  texture NAME       texture 1, a file beside the .MAT (at most 31 characters)\n"
    "  texture2 NAME      texture 2 (multiplied in with UV set 2)\n"
    "  texture3 NAME      texture 3 (multiplied in with UV set 3)\n"
    "  reflection NAME    sphere-mapped reflection texture\n"
    "  transparent yes|no blended, drawn in the transparent pass (default no)\n"
    "  twosided yes|no    back faces not culled (default no)\n";

namespace {} // namespace

// Fields the text leaves out keep the defaults of CWMaterialDesc. On failure out may be partly
// filled.
bool ParseMaterialText(const std::string& text, const std::string& name, CWMaterialDesc& out,
                       std::string& error) {
    out = CWMaterialDesc();
    // The order matters: a key's position is its case number in the switch below, and the four
    // texture fields must stay together because their position minus 5 is the index into textures.
    static const char* const kKeys[] = {"version",    "ambient",     "diffuse",  "specular",
                                        "values",     "texture",     "texture2", "texture3",
                                        "reflection", "transparent", "twosided"};
    constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];
    bool seen[kKeyCount] = {};
    // Line of the first switch field; 0 means none, as lines count from 1.
    int switchLine = 0;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Uses number by reference, so the message names whatever line number holds at the time of the
    // call.
    auto fail = [&](const std::string& why) {
        error = name + ":" + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        // getline leaves the carriage return of a Windows line end on the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> w = SplitWords(line);
        // Only a # at the start of the first word makes a comment; later in a line it belongs to a
        // value, so a file name may contain one.
        if (w.empty() || w[0][0] == '#') continue;
        size_t key = 0;
        while (key < kKeyCount && w[0] != kKeys[key])
            ++key;
        if (key == kKeyCount) return fail("unknown field \"" + w[0] + "\"");
        if (seen[key]) return fail("\"" + w[0] + "\" given twice");
        seen[key] = true;
        const size_t args = w.size() - 1;
        switch (key) {
        case 0:
            if (args != 1 || !ParseWholeNumber(w[1], out.nVersion) ||
                (out.nVersion != 1 && out.nVersion != 2))
                return fail("version must be 1 or 2");
            break;
        case 1:
        case 2:
        case 3: {
            uint8_t* colour = key == 1 ? out.ambient : key == 2 ? out.diffuse : out.specular;
            if (args != 3) return fail(w[0] + " needs three numbers 0..255");
            for (int c = 0; c < 3; ++c) {
                int v = 0;
                // Parsed as an int and checked before the conversion to a byte, where 256 would
                // turn into 0.
                if (!ParseWholeNumber(w[size_t(c) + 1], v) || v < 0 || v > 255)
                    return fail(w[0] + " needs three numbers 0..255");
                colour[c] = uint8_t(v);
            }
            break;
        }
        case 4:
            if (args != 3) return fail("values needs three numbers");
            for (int c = 0; c < 3; ++c)
                if (!ParseWholeNumber(w[size_t(c) + 1], out.values[c]))
                    return fail("values needs three numbers");
            break;
        case 5:
        case 6:
        case 7:
        case 8:
            if (args != 1) return fail(w[0] + " needs one file name without blanks");
            if (w[1].size() > kMaxFieldName)
                return fail("texture name \"" + w[1] + "\" is longer than 31 characters");
            // Keys 5 to 8 fill textures 0 to 3, so reflection (key 8) goes to textures[3].
            out.textures[key - 5] = w[1];
            break;
        default: {
            if (args != 1 || (w[1] != "yes" && w[1] != "no")) return fail(w[0] + " must be yes or no");
            (key == 9 ? out.bTransparent : out.bTwoSided) = w[1] == "yes";
            // Even "transparent no" counts as using a switch.
            if (!switchLine) switchLine = number;
            break;
        }
        }
    }
    if (out.nVersion == 1 && switchLine) {
        number = switchLine;
        return fail("version 1 has no transparent or twosided switch");
    }
    return true;
}

ToolBytes MakeMatFile(const CWMaterialDesc& desc) {
    ToolBytes b = {'M', 'A', 'T'};
    PutI32(b, desc.nVersion);
    // Each colour takes four bytes, the last one 0.
    for (const uint8_t* c : {desc.ambient, desc.diffuse, desc.specular})
        b.insert(b.end(), {c[0], c[1], c[2], 0});
    for (float v : desc.values)
        PutF32(b, v);
    // Bit i tells that textures[i] has a name. Only those names are written at the end, in the
    // same order, so the flags are what ties a name to its slot: texture and reflection alone give
    // 1 | 8 = 9 and two names.
    uint8_t flags = 0;
    for (int i = 0; i < 4; ++i)
        if (!desc.textures[i].empty()) flags |= uint8_t(1 << i);
    b.push_back(flags);
    // Version 1 has no room for the switches, so their values are left out without a message.
    if (desc.nVersion >= 2) {
        b.push_back(desc.bTransparent ? 1 : 0);
        b.push_back(desc.bTwoSided ? 1 : 0);
    }
    for (const std::string& t : desc.textures)
        if (!t.empty()) PutName(b, t);
    return b;
}
