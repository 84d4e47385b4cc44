#pragma once
#include <cmath>
#include <type_traits>

// Three floats, the same 12-byte layout that scripts see.
struct vec3_t {
    float x = 0, y = 0, z = 0;

    constexpr vec3_t() = default;
    constexpr vec3_t(float fx, float fy, float fz) : x(fx), y(fy), z(fz) {}

    void Assign(float fx, float fy, float fz) {
        x = fx;
        y = fy;
        z = fz;
    }
    // Length and normalisation compute in double and store floats.
    float Len() const {
        double dx = x, dy = y, dz = z;
        return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    void Normalize() {
        double dx = x, dy = y, dz = z;
        double len = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (len == 0) return;
        x = static_cast<float>(dx / len);
        y = static_cast<float>(dy / len);
        z = static_cast<float>(dz / len);
    }
    vec3_t operator-(const vec3_t& o) const { return vec3_t(x - o.x, y - o.y, z - o.z); }
    vec3_t& operator+=(const vec3_t& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    vec3_t& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
};
static_assert(sizeof(vec3_t) == 12 && std::is_standard_layout_v<vec3_t> &&
              std::is_trivially_copyable_v<vec3_t>);

// 4 x 4 float matrix in OpenGL column order: element (row r, column c) is m[c * 4 + r].
struct CWMatrix {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // The point in the matrix's local frame, for a rotation-plus-translation matrix:
    // (point - translation) times the transposed 3 x 3 part.
    vec3_t ToLocal(const vec3_t& point) const {
        float dx = point.x - m[12], dy = point.y - m[13], dz = point.z - m[14];
        return vec3_t(dx * m[0] + dy * m[1] + dz * m[2], dx * m[4] + dy * m[5] + dz * m[6],
                      dx * m[8] + dy * m[9] + dz * m[10]);
    }
};
static_assert(sizeof(CWMatrix) == 64 && std::is_standard_layout_v<CWMatrix>);
