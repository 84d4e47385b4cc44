#pragma once
// Byte output and whole-file access for the data tools.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using ToolBytes = std::vector<uint8_t>;

inline void PutI32(ToolBytes& b, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(uint32_t(v) >> (8 * i)));
}
inline void PutU16(ToolBytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutF32(ToolBytes& b, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutI32(b, int32_t(u));
}
// A name in a fixed field, NUL-padded; the caller has checked that it leaves room for the NUL.
inline void PutName(ToolBytes& b, const std::string& name, size_t field = 32) {
    for (size_t i = 0; i < field; ++i)
        b.push_back(i < name.size() ? uint8_t(name[i]) : 0);
}

// Longest name the engine's 32-byte name fields hold.
constexpr size_t kMaxFieldName = 31;

// Reads a whole file; false with a reason when it cannot.
bool ReadWholeFile(const std::string& path, std::string& out, std::string& error);
// Writes through a temporary file renamed into place, so a reader never sees half a file.
bool WriteWholeFile(const std::string& path, const ToolBytes& bytes, std::string& error);
// The file part without folder and extension: the engine's cache key of the file, lower-cased there.
std::string FileStem(const std::string& path);
// False with a reason when the engine cannot key the file: its stem is empty or longer than 31
// characters (extra characters are left for the numbers of further sub-meshes).
bool CheckFileStem(const std::string& path, size_t extra, std::string& error);
// The extension after the last point of the file part, lower-cased ("" when none).
std::string LowerExtension(const std::string& path);
