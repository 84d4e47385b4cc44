#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Header in front of every string buffer; the text follows it in the same block.
struct CWStringData {
    int32_t nRefs;     // -1 for the shared empty string
    int32_t nLength;   // characters in use, without the NUL
    int32_t nCapacity; // characters the buffer holds, without the NUL
    char* Text() { return reinterpret_cast<char*>(this + 1); }
};
static_assert(sizeof(CWStringData) == 12);

// The one empty string: never counted, never freed, never written.
struct CWStringEmptyBlock {
    CWStringData header;
    char text[4];
};
extern CWStringEmptyBlock g_wstrEmpty;

// Copy-on-write 8-bit text (Windows-1251). One pointer to the text; copies share the buffer.
class CWString {
  public:
    constexpr CWString() noexcept : m_pchData(g_wstrEmpty.text) {}
    CWString(const char* text);
    CWString(const CWString& other);
    // Moves are pointer steals; arrays of strings relocate with them.
    CWString(CWString&& other) noexcept : m_pchData(other.m_pchData) { other.m_pchData = g_wstrEmpty.text; }
    ~CWString();

    CWString& operator=(const CWString& other);
    CWString& operator=(const char* text);

    operator const char*() const { return m_pchData; }
    const char* c_str() const { return m_pchData; }
    int GetLength() const { return GetData()->nLength; }
    int GetCapacity() const { return GetData()->nCapacity; }
    int GetRefCount() const;
    bool IsEmpty() const { return GetData()->nLength == 0; }
    bool IsSharedEmpty() const { return m_pchData == g_wstrEmpty.text; }

    // Buffer management.
    bool NewBuffer(int n);
    void DropBuffer();
    static void DropData(CWStringData* data);
    void MakeUnique();
    bool PrepareWrite(int n);
    char* WritableBuffer(int n);
    // Sets the length after writing through WritableBuffer; clamped to the capacity.
    void SetLength(int n);

    // Operations.
    int Compare(const char* text) const;
    CWString Prefix(int n) const;
    CWString Substr(int start, int count) const;
    CWString Tail(int start) const;
    void JoinInto(int length1, const char* text1, int length2, const char* text2);
    void AppendChars(int n, const char* text);
    CWString& operator+=(const char* text);
    CWString& operator+=(const CWString& text);
    int ReplaceAll(const char* oldText, const char* newText);
    void RemoveChar(char ch);
    bool Format(const char* format, ...);
    bool FormatArgs(const char* format, va_list args);
    bool LoadFromResource(unsigned id);

  private:
    CWStringData* GetData() const { return reinterpret_cast<CWStringData*>(m_pchData) - 1; }
    void Release();

    char* m_pchData;
};
static_assert(sizeof(CWString) == sizeof(char*));

CWString operator+(const CWString& a, const CWString& b);
CWString operator+(const CWString& a, const char* b);
CWString operator+(const char* a, const CWString& b);
// Text equality (byte-wise), so that comparing two strings never compares their pointers.
inline bool operator==(const CWString& a, const CWString& b) {
    return a.Compare(b) == 0;
}
inline bool operator==(const CWString& a, const char* b) {
    return a.Compare(b) == 0;
}

// The program's string table. Loads resource id into buffer (at most size - 1 characters and a NUL)
// and returns the characters loaded, 0 when there is no such string. None is installed by default.
using CWStringResourceLoader = int (*)(unsigned id, char* buffer, int size);
void SetStringResourceLoader(CWStringResourceLoader loader);
