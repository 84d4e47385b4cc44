#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Bounded little-endian reader over a byte block. Every read is checked against what remains;
// a failed read returns false, yields zeros and makes the reader fail for good, so a parser can
// read a whole record and check Ok() once.
class CWByteReader {
  public:
    CWByteReader() = default;
    CWByteReader(const void* data, size_t size) : m_pData(static_cast<const uint8_t*>(data)), m_nSize(data ? size : 0) {}

    size_t Size() const { return m_nSize; }
    size_t Pos() const { return m_nPos; }
    size_t Remaining() const { return m_nSize - m_nPos; }
    bool Ok() const { return !m_bFailed; }
    const uint8_t* Data() const { return m_pData; }

    bool Seek(size_t pos) {
        if (m_bFailed || pos > m_nSize) return Fail();
        m_nPos = pos;
        return true;
    }
    bool Skip(size_t n) {
        if (m_bFailed || n > Remaining()) return Fail();
        m_nPos += n;
        return true;
    }
    // A pointer to the next n bytes, or null when fewer remain.
    const uint8_t* Take(size_t n) {
        if (m_bFailed || n > Remaining()) {
            Fail();
            return nullptr;
        }
        const uint8_t* p = m_pData + m_nPos;
        m_nPos += n;
        return p;
    }
    bool ReadBytes(void* out, size_t n) {
        const uint8_t* p = Take(n);
        if (!p) {
            if (out && n) std::memset(out, 0, n);
            return false;
        }
        if (n) std::memcpy(out, p, n);
        return true;
    }
    bool ReadU8(uint8_t& v) { return ReadLE(v); }
    bool ReadU16(uint16_t& v) { return ReadLE(v); }
    bool ReadU32(uint32_t& v) { return ReadLE(v); }
    bool ReadU64(uint64_t& v) { return ReadLE(v); }
    bool ReadI8(int8_t& v) { return ReadLE(v); }
    bool ReadI16(int16_t& v) { return ReadLE(v); }
    bool ReadI32(int32_t& v) { return ReadLE(v); }
    bool ReadF32(float& v) {
        uint32_t bits;
        bool ok = ReadLE(bits);
        std::memcpy(&v, &bits, sizeof v);
        return ok;
    }
    bool ReadF64(double& v) {
        uint64_t bits;
        bool ok = ReadLE(bits);
        std::memcpy(&v, &bits, sizeof v);
        return ok;
    }
    // Reads a fixed-size name field that need not be terminated; out gets at most outSize - 1
    // characters and always a terminator.
    bool ReadName(char* out, size_t outSize, size_t fieldSize) {
        const uint8_t* p = Take(fieldSize);
        if (outSize == 0) return p != nullptr;
        size_t n = 0;
        if (p)
            while (n < fieldSize && n + 1 < outSize && p[n]) ++n;
        if (p && n) std::memcpy(out, p, n);
        out[n] = 0;
        return p != nullptr;
    }

    uint32_t U32() { uint32_t v; ReadU32(v); return v; }
    int32_t I32() { int32_t v; ReadI32(v); return v; }
    uint16_t U16() { uint16_t v; ReadU16(v); return v; }
    uint8_t U8() { uint8_t v; ReadU8(v); return v; }
    float F32() { float v; ReadF32(v); return v; }

  private:
    bool Fail() {
        m_bFailed = true;
        return false;
    }
    template <class T> bool ReadLE(T& v) {
        const uint8_t* p = Take(sizeof(T));
        if (!p) {
            v = 0;
            return false;
        }
        using U = std::make_unsigned_t<T>;
        U u = 0;
        for (size_t i = 0; i < sizeof(T); ++i) u = static_cast<U>(u | (U(p[i]) << (8 * i)));
        v = static_cast<T>(u);
        return true;
    }

    const uint8_t* m_pData = nullptr;
    size_t m_nSize = 0;
    size_t m_nPos = 0;
    bool m_bFailed = false;
};

// Little-endian stores into a byte block, for writers and tests.
inline void PutU32LE(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutU16LE(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
