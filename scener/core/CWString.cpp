/*
 * Keeps copy-on-write byte strings, where copies share one counted heap block made of a header and
 * the text behind it. A string object is one pointer to the text, and the header is found just
 * before it. Code that changes text first obtains a private block, then writes the characters, the
 * length and the closing NUL. Empty strings normally point at one static block that must not be
 * counted, freed or written, which is why IsSharedEmpty is tested so often. When a block cannot be
 * allocated, the string is left unchanged or empty, depending on the method.
 */
#include "CWString.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

// The count of -1 marks the block as static. constinit fills it before any dynamic initialisation
// runs, so global strings can be constructed in any order.
constinit CWStringEmptyBlock g_wstrEmpty = {{-1, 0, 0}, {0, 0, 0, 0}};

namespace {

constinit CWStringResourceLoader g_pfnResourceLoader = nullptr;

// Counts change through this atomic view, while the field stays a plain int32_t in the 12-byte
// header.
std::atomic_ref<int32_t> Refs(CWStringData* data) {
    return std::atomic_ref<int32_t>(data->nRefs);
}

// A fresh private buffer of capacity n holding n characters (not yet written) and a NUL at n.
CWStringData* AllocData(int64_t n) {
    // Header, text and NUL together must fit in an int32_t, so the longest text is 2147483647 - 12
    // - 1 = 2147483634 characters.
    if (n < 0 || n > INT32_MAX - static_cast<int64_t>(sizeof(CWStringData)) - 1) return nullptr;
    void* block = std::malloc(sizeof(CWStringData) + static_cast<size_t>(n) + 1);
    if (!block) return nullptr;
    CWStringData* data = static_cast<CWStringData*>(block);
    data->nRefs = 1;
    data->nLength = static_cast<int32_t>(n);
    data->nCapacity = static_cast<int32_t>(n);
    data->Text()[n] = 0;
    return data;
}

// Whether p points into the text block [text, text + length].
bool PointsInto(const char* p, const char* text, int length) {
    // std::less_equal orders pointers into unrelated blocks too, where the built-in operator
    // promises nothing. The end is included because a pointer to the NUL is a valid empty text.
    return p && std::less_equal<const char*>()(text, p) && std::less_equal<const char*>()(p, text + length);
}

// Offsets of the non-overlapping occurrences of needle in [text, text + length), left to right.
void FindAll(const char* text, int length, const char* needle, int needleLength, std::vector<int>* hits,
             int* count) {
    *count = 0;
    const char* end = text + length;
    const char* p = text;
    while (end - p >= needleLength) {
        // Only starts with room for the whole needle are searched: with 10 bytes left and a needle
        // of 3, that is 8 positions. The needle must not be empty, or the loop would stop
        // advancing; ReplaceAll rejects that case first.
        const void* q = std::memchr(p, needle[0], static_cast<size_t>(end - p - needleLength + 1));
        if (!q) break;
        p = static_cast<const char*>(q);
        if (std::memcmp(p, needle, static_cast<size_t>(needleLength)) == 0) {
            if (hits) hits->push_back(static_cast<int>(p - text));
            ++*count;
            // Skipping the whole match keeps hits from overlapping: "aa" is found in "aaaa" at 0
            // and 2.
            p += needleLength;
        } else {
            ++p;
        }
    }
}

} // namespace

void SetStringResourceLoader(CWStringResourceLoader loader) {
    g_pfnResourceLoader = loader;
}

// Null, empty or oversized text and a failed allocation all leave the string on the shared empty
// block.
CWString::CWString(const char* text) : m_pchData(g_wstrEmpty.text) {
    if (!text || !*text) return;
    size_t n = std::strlen(text);
    if (n > INT32_MAX) return;
    CWStringData* data = AllocData(static_cast<int64_t>(n));
    if (!data) return;
    std::memcpy(data->Text(), text, n);
    m_pchData = data->Text();
}

CWString::CWString(const CWString& other) : m_pchData(g_wstrEmpty.text) {
    CWStringData* data = other.GetData();
    if (data->nRefs < 0) return; // the shared empty string: a copy of no text
    Refs(data).fetch_add(1);
    m_pchData = other.m_pchData;
}

CWString::~CWString() {
    Release();
}

// Leaves m_pchData pointing at a block that may be gone, so a caller that lives on must set it at
// once.
void CWString::Release() {
    if (!IsSharedEmpty()) DropData(GetData());
}

void CWString::DropData(CWStringData* data) {
    if (!data || data == &g_wstrEmpty.header) return;
    // fetch_sub returns the count before the subtraction, so the extra - 1 gives the holders left;
    // the last one frees the block.
    if (Refs(data).fetch_sub(1) - 1 <= 0) std::free(data);
}

int CWString::GetRefCount() const {
    return Refs(GetData()).load();
}

CWString& CWString::operator=(const CWString& other) {
    // Covers self-assignment as well as two strings that already share a block.
    if (m_pchData == other.m_pchData) return *this;
    CWStringData* mine = GetData();
    CWStringData* theirs = other.GetData();
    // The static block cannot be shared by counting, so its empty text is written instead. A
    // private "abc" keeps its block with capacity 3 and gets length 0.
    if ((mine->nRefs < 0 && !IsSharedEmpty()) || theirs->nRefs < 0) {
        int n = theirs->nLength;
        if (PrepareWrite(n) && !IsSharedEmpty()) {
            std::memmove(m_pchData, other.m_pchData, static_cast<size_t>(n));
            GetData()->nLength = n;
            m_pchData[n] = 0;
        }
        return *this;
    }
    Refs(theirs).fetch_add(1);
    Release();
    m_pchData = other.m_pchData;
    return *this;
}

// Null assigns an empty text. If a new buffer is needed and cannot be allocated, the old text is
// already gone and the string ends up empty.
CWString& CWString::operator=(const char* text) {
    size_t len = text ? std::strlen(text) : 0;
    if (len > INT32_MAX) return *this;
    int n = static_cast<int>(len);
    // A text inside this very buffer is never longer than the buffer, so PrepareWrite keeps it alive:
    // either the buffer stays (private, large enough) or other holders still own it.
    if (!PrepareWrite(n) || IsSharedEmpty()) return *this;
    // memmove, because text may overlap the target, as when a string is assigned its own text from
    // offset 2.
    std::memmove(m_pchData, text, len);
    GetData()->nLength = n;
    m_pchData[n] = 0;
    return *this;
}

// Drops the old text before allocating, so failure leaves an empty string. The length is already n
// on success although no characters are written; the caller must fill them. For n = 0 the string
// stays on the shared empty block.
bool CWString::NewBuffer(int n) {
    DropBuffer();
    if (n == 0) return true;
    CWStringData* data = AllocData(n);
    if (!data) return false;
    m_pchData = data->Text();
    return true;
}

void CWString::DropBuffer() {
    Release();
    m_pchData = g_wstrEmpty.text;
}

// The shared empty block, with its count of -1, also passes as unique here, so callers must test
// IsSharedEmpty before writing. A failed copy empties the string. The copy's capacity is the text
// length, so spare room is lost.
void CWString::MakeUnique() {
    CWStringData* old = GetData();
    if (old->nRefs <= 1) return;
    CWStringData* data = AllocData(old->nLength);
    if (!data) {
        DropBuffer();
        return;
    }
    std::memcpy(data->Text(), m_pchData, static_cast<size_t>(old->nLength) + 1);
    DropData(old);
    m_pchData = data->Text();
}

// Makes room for a complete overwrite and does not promise to keep the old text. A true result for
// n = 0 can still mean the shared empty block, and a reused buffer keeps its old length until the
// caller sets it.
bool CWString::PrepareWrite(int n) {
    if (n < 0) return false;
    CWStringData* data = GetData();
    if (!IsSharedEmpty() && data->nRefs <= 1 && n <= data->nCapacity) return true;
    return NewBuffer(n);
}

// Unlike PrepareWrite, this keeps the text and leaves the string untouched on failure. The length
// does not change, so the caller ends with SetLength.
char* CWString::WritableBuffer(int n) {
    if (n < 0) return nullptr;
    CWStringData* old = GetData();
    if (!IsSharedEmpty() && old->nRefs <= 1 && n <= old->nCapacity) return m_pchData;
    // The larger size protects the existing text: asking for 4 characters of a shared 10-character
    // string still allocates 10.
    CWStringData* data = AllocData(std::max(n, old->nLength));
    if (!data) return nullptr;
    std::memcpy(data->Text(), m_pchData, static_cast<size_t>(old->nLength) + 1);
    // AllocData set the length to the full capacity; only the copied characters count as text.
    data->nLength = old->nLength;
    Release();
    m_pchData = data->Text();
    return m_pchData;
}

// Shared text is copied first, into a block with no spare room. A shared "abc" in a buffer of 10
// therefore stays at length 3 after SetLength(8).
void CWString::SetLength(int n) {
    MakeUnique();
    if (IsSharedEmpty()) return;
    CWStringData* data = GetData();
    n = std::clamp(n, 0, data->nCapacity);
    data->nLength = n;
    m_pchData[n] = 0;
}

int CWString::Compare(const char* text) const {
    // Unsigned bytes put codes from 0x80 up after ASCII; as signed chars they would be negative
    // and sort first.
    const unsigned char* a = reinterpret_cast<const unsigned char*>(m_pchData);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text ? text : "");
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

CWString CWString::Prefix(int n) const {
    return Substr(0, n);
}

CWString CWString::Substr(int start, int count) const {
    int length = GetLength();
    // A negative start moves to 0 without shortening count, so Substr(-2, 3) gives the first three
    // characters.
    start = std::max(start, 0);
    count = std::max(count, 0);
    if (start >= length || count == 0) return CWString();
    // Subtracting avoids the overflow that start + count could cause. For "abcdef", start 4 and
    // count 10 leave 2 characters, "ef". A request for the whole text shares the buffer instead of
    // copying.
    count = std::min(count, length - start);
    if (start == 0 && count == length) return *this;
    CWString result;
    if (result.NewBuffer(count)) std::memcpy(result.m_pchData, m_pchData + start, static_cast<size_t>(count));
    return result;
}

CWString CWString::Tail(int start) const {
    // A very negative start would overflow an int here; Substr cuts the excess count to the text.
    int64_t count = static_cast<int64_t>(GetLength()) - start;
    return Substr(start, static_cast<int>(std::clamp<int64_t>(count, 0, INT32_MAX)));
}

void CWString::JoinInto(int length1, const char* text1, int length2, const char* text2) {
    length1 = std::max(length1, 0);
    length2 = std::max(length2, 0);
    // Two empty parts leave the current text as it is rather than clearing it, as does a failed
    // allocation.
    if (length1 == 0 && length2 == 0) return;
    CWStringData* data = AllocData(static_cast<int64_t>(length1) + length2);
    if (!data) return;
    // A part of length 0 may come with a null pointer, which memcpy must not receive; the
    // operators below rely on this for null text.
    if (length1) std::memcpy(data->Text(), text1, static_cast<size_t>(length1));
    if (length2) std::memcpy(data->Text() + length1, text2, static_cast<size_t>(length2));
    // Released only now: either text may lie in the old buffer.
    Release();
    m_pchData = data->Text();
}

void CWString::AppendChars(int n, const char* text) {
    if (n <= 0 || !text) return;
    CWStringData* data = GetData();
    // The 64-bit sum cannot overflow. Appending in place needs a private buffer with room;
    // JoinInto otherwise allocates exactly the joined length.
    if (!IsSharedEmpty() && data->nRefs <= 1 && static_cast<int64_t>(data->nLength) + n <= data->nCapacity) {
        std::memmove(m_pchData + data->nLength, text, static_cast<size_t>(n));
        data->nLength += n;
        m_pchData[data->nLength] = 0;
        return;
    }
    JoinInto(data->nLength, m_pchData, n, text);
}

CWString& CWString::operator+=(const char* text) {
    if (text) {
        size_t n = std::strlen(text);
        if (n <= INT32_MAX) AppendChars(static_cast<int>(n), text);
    }
    return *this;
}

CWString& CWString::operator+=(const CWString& text) {
    AppendChars(text.GetLength(), text.m_pchData);
    return *this;
}

CWString operator+(const CWString& a, const CWString& b) {
    CWString result;
    result.JoinInto(a.GetLength(), a, b.GetLength(), b);
    return result;
}

CWString operator+(const CWString& a, const char* b) {
    CWString result;
    size_t n = b ? std::strlen(b) : 0;
    // A clamped length exceeds what AllocData accepts, so oversized text gives an empty result
    // instead of a cut one.
    result.JoinInto(a.GetLength(), a, static_cast<int>(std::min<size_t>(n, INT32_MAX)), b);
    return result;
}

CWString operator+(const char* a, const CWString& b) {
    CWString result;
    size_t n = a ? std::strlen(a) : 0;
    result.JoinInto(static_cast<int>(std::min<size_t>(n, INT32_MAX)), a, b.GetLength(), b);
    return result;
}

// Returns the number of replacements, 0 if nothing matched, or -1 on failure. All matches are
// found before the first write, so inserted text is never searched again.
int CWString::ReplaceAll(const char* oldText, const char* newText) {
    if (!oldText || !*oldText) return 0;
    if (!newText) newText = "";
    int length = GetLength();
    // Texts that point into this buffer stay valid while this copy holds it.
    CWString hold;
    if (PointsInto(oldText, m_pchData, length) || PointsInto(newText, m_pchData, length)) hold = *this;
    size_t oldLen = std::strlen(oldText);
    size_t newLen = std::strlen(newText);
    if (oldLen > INT32_MAX || newLen > INT32_MAX) return -1;
    std::vector<int> hits;
    int count = 0;
    FindAll(m_pchData, length, oldText, static_cast<int>(oldLen), &hits, &count);
    if (count == 0) return 0;

    // Replacing "an" by "xyz" in "banana" finds hits 1 and 3, so the new length is 6 + (3 - 2) * 2
    // = 8.
    int64_t newLength = length + (static_cast<int64_t>(newLen) - static_cast<int64_t>(oldLen)) * count;
    if (newLength > INT32_MAX - 64) return -1;
    MakeUnique();
    // A match was found, so the text was not empty; reaching the shared empty block means the
    // private copy failed.
    if (IsSharedEmpty()) return -1;
    if (GetData()->nCapacity < newLength || GetData()->nRefs > 1) {
        CWStringData* data = AllocData(newLength);
        if (!data) return -1;
        std::memcpy(data->Text(), m_pchData, static_cast<size_t>(length) + 1);
        Release();
        m_pchData = data->Text();
    }
    char* text = m_pchData;
    if (newLen <= oldLen) {
        // Shrinking or equal: one pass left to right, writing behind the reading position.
        size_t write = 0, read = 0;
        // With "an" to "x" in "banana", "b" stays, "x" goes to 1 and 2, and the last "a" moves
        // from 5 to 3, giving "bxxa". Writing never passes unread text because no replacement is
        // longer than its match.
        for (int hit : hits) {
            size_t keep = static_cast<size_t>(hit) - read;
            std::memmove(text + write, text + read, keep);
            write += keep;
            std::memcpy(text + write, newText, newLen);
            write += newLen;
            read = static_cast<size_t>(hit) + oldLen;
        }
        std::memmove(text + write, text + read, static_cast<size_t>(length) - read);
    } else {
        // Growing: one pass right to left, writing ahead of the reading position.
        size_t read = static_cast<size_t>(length);
        size_t write = static_cast<size_t>(newLength);
        // For "banana" growing to 8, the last "a" moves from 5 to 7, then "xyz" lands at 4 and at
        // 1. Going left to right would overwrite text not yet moved. The part before the first hit
        // stays in place.
        for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
            size_t end = static_cast<size_t>(*it) + oldLen;
            size_t keep = read - end;
            write -= keep;
            std::memmove(text + write, text + end, keep);
            write -= newLen;
            std::memcpy(text + write, newText, newLen);
            read = static_cast<size_t>(*it);
        }
    }
    GetData()->nLength = static_cast<int32_t>(newLength);
    text[newLength] = 0;
    return count;
}

void CWString::RemoveChar(char ch) {
    MakeUnique();
    if (IsSharedEmpty()) return;
    CWStringData* data = GetData();
    // The code page is single-byte, so every byte is a character boundary.
    char* write = m_pchData;
    // Kept bytes slide left over removed ones. If none remain, the string keeps its private buffer
    // with length 0.
    for (const char* read = m_pchData; read < m_pchData + data->nLength; ++read)
        if (*read != ch) *write++ = *read;
    data->nLength = static_cast<int32_t>(write - m_pchData);
    m_pchData[data->nLength] = 0;
}

bool CWString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    bool ok = FormatArgs(format, args);
    va_end(args);
    return ok;
}

bool CWString::FormatArgs(const char* format, va_list args) {
    if (!format) return false;
    // The formatter reports the exact length first, so the buffer always holds the whole text; the
    // result goes to a fresh buffer, because the arguments may point into this string's text.
    va_list sizing;
    // Formatting consumes a va_list, so the sizing pass uses a copy and leaves args for the real
    // one.
    va_copy(sizing, args);
    int n = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    if (n < 0) return false;
    CWString result;
    if (n > 0) {
        if (!result.NewBuffer(n)) return false;
        std::vsnprintf(result.m_pchData, static_cast<size_t>(n) + 1, format, args);
        // A "%c" given 0 puts a NUL inside the text; the length is cut back to end there.
        result.SetLength(static_cast<int>(std::strlen(result.m_pchData)));
    }
    // The old text is freed with result on return, after the arguments have been read.
    std::swap(m_pchData, result.m_pchData);
    return true;
}

bool CWString::LoadFromResource(unsigned id) {
    CWStringResourceLoader loader = g_pfnResourceLoader;
    if (!loader) {
        DropBuffer();
        return false;
    }
    char first[256];
    int n = std::clamp(loader(id, first, 256), 0, 255);
    // Up to 253 characters are accepted at once; 254 or 255 count as possibly cut.
    if (256 - n > 2) {
        first[n] = 0;
        *this = first;
        return n > 0;
    }
    // The text filled the buffer nearly to the end: it may have been cut, so load it again into a
    // buffer 256 characters larger, until it leaves room to spare.
    for (int size = 512; size <= (1 << 24); size += 256) {
        // A capacity of size - 1 plus the NUL gives the loader exactly size bytes.
        char* buffer = WritableBuffer(size - 1);
        if (!buffer) {
            DropBuffer();
            return false;
        }
        n = std::clamp(loader(id, buffer, size), 0, size - 1);
        if (size - n > 2) break;
    }
    // The loader wrote past the string's knowledge, so the length and closing NUL are set here.
    SetLength(n);
    return n > 0;
}
