/*
 * Turns OBJ text into an indexed triangle model, stopping at the first fault with its file and
 * line. ParseObj takes joined lines from LineReader, splits them into words and acts on the first
 * one; the current part, material and bone are running state that later f and v lines pick up.
 * Library text arrives through the caller's callback and goes to ParseMtl, which keeps nothing but
 * the material names. Indices resolve against what has been read so far, so v, vt and vn lines
 * must precede the faces that use them, mtllib must precede usemtl, and usemtl must precede f.
 */
#include "ObjFile.h"

#include "TextWords.h"
#include "ToolFile.h"

#include <charconv>
#include <map>
#include <set>
#include <sstream>

// The limits quoted here are enforced in ParseObj and ParseMtl, so a change there has to be
// matched in this text.
const char* const kObjTextHelp =
    "OBJ statements: v X Y Z, vt U V, vn X Y Z, f with 3 or more corners (v, v/vt, v//vn, v/vt/vn;\n"
    "negative indices count back), g NAME, o NAME, s (ignored), mtllib FILE, usemtl NAME, and the\n"
    "extension bone N: the v lines after it belong to bone N (0 until then). Every face needs a\n"
    "material named by usemtl and defined by newmtl in a mtllib file; material names are the .MAT\n"
    "file names without extension (at most 31 characters). Either every corner has a normal or none;\n"
    "corners without vt get u = v = 0. Polygons are split into triangles as fans.\n";

namespace {

// Lines with trailing backslashes joined, carriage returns dropped, comments cut.
struct LineReader {
    std::istringstream in;
    int number = 0, next = 0;
    explicit LineReader(const std::string& text) : in(text) {}
    bool Next(std::string& line) {
        line.clear();
        std::string part;
        // Tells a blank line (true with empty text) from the end of the input (false).
        bool any = false;
        number = next + 1;
        while (std::getline(in, part)) {
            any = true;
            ++next;
            // The carriage return has to go first, or a backslash before it would not be the last
            // character and the continuation would be missed.
            if (!part.empty() && part.back() == '\r') part.pop_back();
            if (!part.empty() && part.back() == '\\') {
                part.pop_back();
                // The added blank keeps the words on both sides apart: "f 1 2\" followed by "3"
                // reads as "f 1 2 3".
                line += part + " ";
                continue;
            }
            line += part;
            break;
        }
        // Cut after joining, so a comment also swallows the lines its backslash continues onto.
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        return any;
    }
};

// Statements that ParseMtl accepts and skips without looking at their values. The match is
// case-sensitive.
const std::set<std::string>& MtlStatements() {
    static const std::set<std::string> known = {
        "Ka",       "Kd",        "Ks",     "Ke",     "Ns",     "Ni",     "d",      "Tr",    "Tf",
        "illum",    "sharpness", "map_Ka", "map_Kd", "map_Ks", "map_Ke", "map_Ns", "map_d", "map_bump",
        "map_Bump", "bump",      "disp",   "decal",  "refl",   "norm",   "Pr",     "Pm",    "Ps",
        "Pc",       "Pcr",       "aniso",  "anisor", "map_Pr", "map_Pm", "map_Ps"};
    return known;
}

// defined grows across all libraries of one OBJ, so a name repeated in a second library, or a
// library loaded twice, is a fault too. Messages carry the library's name and line, not the OBJ's.
bool ParseMtl(const std::string& text, const std::string& name, std::set<std::string>& defined,
              std::string& error) {
    LineReader lines(text);
    std::string line;
    bool inMaterial = false;
    auto fail = [&](const std::string& why) {
        error = name + ":" + std::to_string(lines.number) + ": " + why;
        return false;
    };
    while (lines.Next(line)) {
        const std::vector<std::string> w = SplitWords(line);
        if (w.empty()) continue;
        if (w[0] == "newmtl") {
            if (w.size() != 2) return fail("newmtl needs one name without blanks");
            if (w[1].size() > kMaxFieldName)
                return fail("material name \"" + w[1] + "\" is longer than 31 characters");
            if (!defined.insert(w[1]).second) return fail("material \"" + w[1] + "\" defined twice");
            inMaterial = true;
        } else if (!MtlStatements().count(w[0])) {
            return fail("unknown statement \"" + w[0] + "\"");
        } else if (!inMaterial) {
            return fail("\"" + w[0] + "\" before the first newmtl");
        }
    }
    return true;
}

// An OBJ index: 1-based from the front, negative from the back of what is defined so far.
bool ResolveIndex(const std::string& s, size_t count, int32_t& out) {
    int32_t i = 0;
    if (!ParseWholeNumber(s, i) || i == 0) return false;
    const int64_t index = i > 0 ? int64_t(i) - 1 : int64_t(count) + i;
    if (index < 0 || index >= int64_t(count)) return false;
    out = int32_t(index);
    return true;
}

} // namespace

// out is emptied first and filled along the way, so after a false return it holds whatever
// preceded the fault.
bool ParseObj(const std::string& text, const std::string& name,
              const std::function<bool(const std::string&, std::string&, std::string&)>& loadLibrary,
              CWObjModel& out, std::string& error) {
    out = CWObjModel();
    LineReader lines(text);
    std::string line;
    auto fail = [&](const std::string& why) {
        error = name + ":" + std::to_string(lines.number) + ": " + why;
        return false;
    };
    std::set<std::string> defined;
    bool library = false;
    // An empty material means that no usemtl has been read yet; faces before any g or o go to the
    // part "default".
    std::string material, part = "default";
    // These map each name to its position in out.materials or out.parts, so a name that comes back
    // later reuses its index.
    std::map<std::string, int32_t> materialIndex, partIndex;
    int32_t bone = 0;
    int normalsState = -1; // -1 undecided, 0 none, 1 all

    while (lines.Next(line)) {
        const std::vector<std::string> w = SplitWords(line);
        if (w.empty()) continue;
        const std::string& key = w[0];
        const size_t args = w.size() - 1;
        if (key == "v" || key == "vn") {
            // A fourth (w) coordinate of v is allowed and ignored.
            if (args != 3 && !(key == "v" && args == 4)) return fail(key + " needs three numbers");
            std::array<float, 3> p{};
            for (size_t k = 0; k < 3; ++k)
                if (!ParseWholeNumber(w[k + 1], p[k])) return fail("\"" + w[k + 1] + "\" is not a number");
            if (key == "v") {
                out.positions.push_back(p);
                // Pushed together with the position to keep both vectors the same length; a later
                // bone statement does not touch vertices already read.
                out.positionBones.push_back(bone);
            } else {
                out.normals.push_back(p);
            }
        } else if (key == "vt") {
            if (args < 2 || args > 3) return fail("vt needs two numbers");
            std::array<float, 2> uv{};
            float ignored = 0;
            // A third coordinate must still be a number, but its value is dropped.
            for (size_t k = 0; k < args; ++k)
                if (!ParseWholeNumber(w[k + 1], k < 2 ? uv[k] : ignored))
                    return fail("\"" + w[k + 1] + "\" is not a number");
            out.uvs.push_back(uv);
        } else if (key == "f") {
            if (args < 3) return fail("a face needs at least three corners");
            if (material.empty()) return fail("face before any usemtl");
            std::vector<CWObjCorner> corners;
            for (size_t k = 1; k < w.size(); ++k) {
                const std::string& c = w[k];
                const size_t s1 = c.find('/');
                // "7/2/5" gives s1 = 1 and s2 = 3, "7//5" gives 1 and 2, "7/2" leaves s2 at npos,
                // and "7" leaves both there.
                const size_t s2 = s1 == std::string::npos ? std::string::npos : c.find('/', s1 + 1);
                if (s2 != std::string::npos && c.find('/', s2 + 1) != std::string::npos)
                    return fail("bad corner \"" + c + "\"");
                CWObjCorner corner;
                const std::string vs = c.substr(0, s1);
                // Without a second slash the length computed from npos is huge, and substr stops
                // at the end of the word.
                const std::string ts = s1 == std::string::npos ? "" : c.substr(s1 + 1, s2 - s1 - 1);
                const std::string ns = s2 == std::string::npos ? "" : c.substr(s2 + 1);
                if (!ResolveIndex(vs, out.positions.size(), corner.v))
                    return fail("corner \"" + c + "\" names no vertex");
                if (!ts.empty() && !ResolveIndex(ts, out.uvs.size(), corner.vt))
                    return fail("corner \"" + c + "\" names no texture coordinate");
                // A second slash promises a normal, so "7/2/" fails here on its empty last field.
                if (s2 != std::string::npos && !ResolveIndex(ns, out.normals.size(), corner.vn))
                    return fail("corner \"" + c + "\" names no normal");
                // Rejects "7/", where a slash is followed by nothing; "7//5" passes because s2 is
                // set.
                if (s1 != std::string::npos && s2 == std::string::npos && ts.empty())
                    return fail("bad corner \"" + c + "\"");
                const int has = corner.vn >= 0 ? 1 : 0;
                // The first corner of the whole file decides for all the others: after "1//1", a
                // plain "2" is a fault.
                if (normalsState < 0) normalsState = has;
                if (has != normalsState) return fail("either every corner has a normal or none has");
                corners.push_back(corner);
            }
            // Registered only once all corners are valid, so names that no face uses stay out of
            // the model. emplace leaves an existing entry alone, and a new one gets the next free
            // index.
            auto m = materialIndex.emplace(material, int32_t(out.materials.size()));
            if (m.second) out.materials.push_back(material);
            auto p = partIndex.emplace(part, int32_t(out.parts.size()));
            if (p.second) out.parts.push_back(part);
            // Corners 0 1 2 3 4 become (0,1,2), (0,2,3) and (0,3,4): n corners give n - 2
            // triangles in the polygon's own winding.
            for (size_t k = 1; k + 1 < corners.size(); ++k) {
                CWObjTriangle t;
                t.c[0] = corners[0];
                t.c[1] = corners[k];
                t.c[2] = corners[k + 1];
                t.nMaterial = m.first->second;
                t.nPart = p.first->second;
                out.triangles.push_back(t);
            }
        } else if (key == "g" || key == "o") {
            // Several group names make one part; blanks between them are normalised.
            part.clear();
            for (size_t k = 1; k < w.size(); ++k)
                part += (k > 1 ? " " : "") + w[k];
            if (part.empty()) part = "default";
        } else if (key == "s") {
            if (args != 1) return fail("s needs one value");
        } else if (key == "mtllib") {
            if (args == 0) return fail("mtllib needs a file name");
            for (size_t k = 1; k < w.size(); ++k) {
                std::string libText, libError;
                if (!loadLibrary(w[k], libText, libError)) return fail(libError);
                // ParseMtl has already written a complete message, so it is passed on as it is; a
                // loading failure is reported at the OBJ's own line instead.
                if (!ParseMtl(libText, w[k], defined, error)) return false;
            }
            library = true;
        } else if (key == "usemtl") {
            if (args != 1) return fail("usemtl needs one name without blanks");
            if (!library) return fail("usemtl before any mtllib");
            if (!defined.count(w[1]))
                return fail("material \"" + w[1] + "\" is not defined in the material library");
            material = w[1];
        } else if (key == "bone") {
            if (args != 1 || !ParseWholeNumber(w[1], bone) || bone < 0 || bone > kMaxObjBone)
                return fail("bone needs a number 0.." + std::to_string(kMaxObjBone));
            // Raised by the statement itself, even when no v line follows it.
            if (bone > out.nMaxBone) out.nMaxBone = bone;
        } else {
            return fail("unsupported statement \"" + key + "\"");
        }
    }
    if (out.triangles.empty()) {
        // The Next call that hit the end left number one past the last line; after 12 lines it is
        // 13, and this brings it back to 12.
        lines.number = lines.next;
        return fail("no faces");
    }
    // At least one face exists here, so normalsState is no longer undecided.
    out.bNormals = normalsState == 1;
    return true;
}
