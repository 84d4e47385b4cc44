#pragma once
// Wavefront OBJ with its MTL material library, as obj2meat reads them.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct CWObjCorner {
    int32_t v = -1, vt = -1, vn = -1; // 0-based; -1 = not given
};

struct CWObjTriangle {
    CWObjCorner c[3];
    int32_t nMaterial = 0; // index into CWObjModel::materials
    int32_t nPart = 0;     // index into CWObjModel::parts
};

struct CWObjModel {
    std::vector<std::array<float, 3>> positions;
    std::vector<int32_t> positionBones; // bone of each position (0 unless a bone statement says otherwise)
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::string> materials; // usemtl names that some face uses, in order of first use
    std::vector<std::string> parts;     // group or object names that some face uses, in order of first use
    std::vector<CWObjTriangle> triangles;
    bool bNormals = false; // every corner has a normal (else none has)
    int32_t nMaxBone = -1; // highest bone named by a bone statement, -1 without any
};

// Largest bone number the engine accepts from a mesh file, minus one.
constexpr int32_t kMaxObjBone = 4095;

// The statements understood, for the tool's help text.
extern const char* const kObjTextHelp;

// Reads OBJ text. loadLibrary(name, text, error) supplies the text of a mtllib file. False with
// "NAME:LINE: reason" (the OBJ's or the library's name) for the first fault.
bool ParseObj(const std::string& text, const std::string& name,
              const std::function<bool(const std::string&, std::string&, std::string&)>& loadLibrary,
              CWObjModel& out, std::string& error);
