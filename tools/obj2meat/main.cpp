// obj2meat: a .meat mesh file from a Wavefront OBJ and its material library.
#include "MeatWriter.h"
#include "ObjFile.h"
#include "ToolFile.h"
#include "ToolUsage.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kUsage = "obj2meat [--version N] [--split] IN.obj OUT.meat";

const char* const kHelp =
    "Makes a mesh file from an OBJ.\n"
    "  --version N  1 or 10 (each sub-mesh lists its materials; no bones), 20 or 21 (one material\n"
    "               list; 21 stores normals), 31 (a shadow mesh: one mesh with bone weights);\n"
    "               default 21. Normals come from the OBJ or are computed where the file needs them.\n"
    "  --split      one sub-mesh per OBJ group or object (default: all faces in one sub-mesh).\n"
    "               The engine names the sub-meshes after the file: NAME, NAME1, NAME2, ...\n"
    "Each face's usemtl name becomes its material: the engine loads NAME.MAT beside the mesh.\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "obj2meat: %s\n", message.c_str());
    return 1;
}

// The slash is kept so that a name can be appended: "a/b.obj" gives "a/". "b.obj" gives an empty
// string, which leaves names relative to the working folder.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

// The OBJ text becomes a model, the model a mesh and the mesh bytes. The file is written last, so
// a failure on the way leaves an existing output alone.
int main(int argc, char** argv) {
    std::vector<std::string> files;
    int version = 21;
    bool split = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (IsHelpArgument(argv[i])) {
            PrintHelp(kUsage, kHelp);
            std::fputs(kObjTextHelp, stdout);
            return 0;
        }
        if (arg == "--version") {
            // A missing value becomes an empty string, which from_chars refuses, so it gets the
            // same message as a bad number.
            const char* v = i + 1 < argc ? argv[++i] : "";
            const char* end = v + std::strlen(v);
            auto r = std::from_chars(v, end, version);
            // The comparison with end refuses a tail as in "21x".
            if (r.ec != std::errc() || r.ptr != end || !IsMeatVersion(version))
                return UsageError("obj2meat", "--version needs 1, 10, 20, 21 or 31", kUsage);
        } else if (arg == "--split") {
            split = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("obj2meat", "unknown option " + arg, kUsage);
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) return UsageError("obj2meat", "needs an input and an output file", kUsage);
    // Tested after the loop, so the order of --split and --version does not matter.
    if (split && version == 31)
        return UsageError("obj2meat", "version 31 holds one mesh: --split does not apply", kUsage);

    std::string text, error;
    if (!ReadWholeFile(files[0], text, error)) return Fail(error);
    const std::string folder = FolderOf(files[0]);
    // Material libraries named in the OBJ are looked up beside the OBJ, not in the working folder.
    auto loadLibrary = [&](const std::string& name, std::string& out, std::string& why) {
        return ReadWholeFile(folder + name, out, why);
    };
    CWObjModel model;
    if (!ParseObj(text, files[0], loadLibrary, model, error)) return Fail(error);
    const CWToolMesh mesh = BuildToolMesh(model, split);
    // Sub-meshes after the first are keyed by the stem and their number.
    const size_t digits = mesh.subMeshes.size() > 1 ? std::to_string(mesh.subMeshes.size() - 1).size() : 0;
    // 12 sub-meshes end with number 11, so digits is 2; a single one needs none. The count is
    // known only once the mesh is built, which is why the output's name is checked this late.
    if (!CheckFileStem(files[1], digits, error)) return Fail(error);
    ToolBytes bytes;
    if (!MakeMeatFile(mesh, version, bytes, error)) return Fail(files[0] + ": " + error);
    if (!WriteWholeFile(files[1], bytes, error)) return Fail(error);
    return 0;
}
