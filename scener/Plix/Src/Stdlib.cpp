/*
 * Supplies the script language's built-in header text and the native functions behind its string
 * and vector classes. A script string is one cell holding a 32-bit address in script memory. The
 * functions read the text through Read, build the new text, store its address in the cell and then
 * release the old block. Each text block carries a tag and, when one is found, the handle of the
 * root instance whose memory holds the string; that lets leftovers be freed when an instance ends
 * or its stack is unwound. Failures raise a run-time error and set g_scHostFault, and the function
 * still returns normally with a harmless value. scRegister_StdLib has to run before a script can
 * use the header or its members.
 */
#include "Stdlib.h"

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

// Script source, not C++. The name in parentheses after c_import is the one the native is bound
// under; without parentheses it is the declared name. So string(char *x) is looked up as
// string.string_SZ and length as string.length, and overloads need distinct names. The data
// members must keep the layout of scString and scVector, because the natives work on script cells
// through references to those types. The guard macro is defined at the end, so including the
// header twice declares the classes once.
const char scStdLib_Header[] = "#ifndef Plix_Internal_StdLib\n"
                               "#include Instances\n"
                               "class string {\n"
                               "public:\n"
                               " char *cstr;\n"
                               " c_import(string) string();\n"
                               " c_import(string_SZ) string(char *x);\n"
                               " c_import(string_I) string(int x);\n"
                               " c_import(stringCC) string(string& f);\n"
                               " c_import ~string();\n"
                               " c_import int length();\n"
                               " c_import(operator=(int)) string& operator=(int x);\n"
                               " c_import string& operator=(string& s);\n"
                               " c_import(operator=(char*)) string& operator=(char *s);\n"
                               " c_import string operator+(string& x);\n"
                               " c_import(operator+(char*)) string operator+(char *s);\n"
                               " c_import string sub(int start,int len);\n"
                               " c_import string operator()(int start,int len);\n"
                               " c_import int cmp(string& x);\n"
                               " c_import bool operator==(string& x);\n"
                               " c_import bool operator!=(string& x);\n"
                               " c_import(operator==(char*)) bool operator==(char *x);\n"
                               " c_import bool operator>(string& x);\n"
                               " c_import bool operator<(string& x);\n"
                               " c_import bool operator>=(string& x);\n"
                               " c_import bool operator<=(string& x);\n"
                               " c_import void operator+=(string& x);\n"
                               " c_import(operator+=(char*)) void operator+=(char* x);\n"
                               " c_import void del(int start,int len);\n"
                               " c_import void insert(int start,string& x);\n"
                               " c_import int find(string& x);\n"
                               " c_import int replace(string& what,string& with,bool global=false);\n"
                               " c_import int toInt();\n"
                               " c_import int operator(int)();\n"
                               " c_import char& operator[](int idx);\n"
                               " c_import void reconstruct();\n"
                               "};\n"
                               "class hashInt {\n"
                               "public:\n"
                               " c_import hashInt();\n"
                               " c_import ~hashInt();\n"
                               " c_import void*& operator[](int id);\n"
                               " c_import void add(int id,void *data);\n"
                               " c_import bool exists(int id);\n"
                               " c_import void *remove(int id);\n"
                               " c_import void *get(int id);\n"
                               " c_import bool empty();\n"
                               " c_import int first();\n"
                               " c_import int next();\n"
                               "};\n"
                               "class hashStr {\n"
                               "public:\n"
                               " c_import hashStr();\n"
                               " c_import ~hashStr();\n"
                               " c_import void*& operator[](char *id);\n"
                               " c_import void add(char *id,void *data);\n"
                               " c_import bool exists(char *id);\n"
                               " c_import void *remove(char *id);\n"
                               " c_import void *get(char *id);\n"
                               " c_import bool empty();\n"
                               " c_import char *first();\n"
                               " c_import char *next();\n"
                               "};\n"
                               "struct vector {\n"
                               " double x,y,z;\n"
                               "public:\n"
                               " c_import(vectorVOID) vector();\n"
                               " c_import vector(double,double,double);\n"
                               " c_import(vectorCC) vector(vector& v);\n"
                               " c_import vector& operator=(vector& v);\n"
                               " c_import vector operator+(vector& v);\n"
                               " c_import vector operator-(vector& v);\n"
                               " c_import vector operator*(vector& v);\n"
                               " c_import void operator+=(vector& v);\n"
                               " c_import void operator-=(vector& v);\n"
                               " c_import void operator*=(vector& v);\n"
                               " c_import bool operator==(vector& v);\n"
                               " c_import bool operator!=(vector& v);\n"
                               " c_import bool operator<(vector& v);\n"
                               " c_import bool operator>(vector& v);\n"
                               " c_import bool operator<=(vector& v);\n"
                               " c_import bool operator>=(vector& v);\n"
                               " c_import void normalize();\n"
                               " c_import double length();\n"
                               "};\n"
                               "#define Plix_Internal_StdLib\n"
                               "#endif\n";

namespace {

// Text blocks made here carry this tag. Only these are ever freed, so a text address that a
// script set itself (a literal, a block of something else) is dropped, never released.
constexpr uint8_t kTextTag = 1;
// Live tagged blocks over all instances. Each allocation and each free must change it together
// with text_blocks of the owning root; a block without an owner is counted here only.
size_t g_textBlocks = 0;

// Goes up one level only, so it relies on a fork's parent being a root itself. Null stays null.
scInstance* RootOf(scInstance* instance) {
    return instance && instance->parent ? instance->parent : instance;
}

// The root whose memory (data area, or its own or a fork's stack) holds the string object at the
// cell: the text belongs to it. Objects elsewhere (host-made blocks) own texts that no one frees
// for them.
scInstance* CellOwner(uint32_t cell) {
    // One unsigned comparison tests both ends: a cell below memory_address wraps to a huge number
    // and fails. With memory_address 5000, data_size 200 and stack_size 4096 the limit is 5320, so
    // cells 5000 to 10319 match. A fork has no data area of its own, hence the 0.
    auto holds = [cell](const scInstance* i) {
        if (!i) return false;
        const uint32_t data = i->parent ? 0 : uint32_t(i->header.data_size);
        return cell - i->memory_address < 1024 + data + uint32_t(i->header.stack_size);
    };
    // The running instance and its parent are tried first because they need no search;
    // sciInstanceOfMemory is asked only when neither holds the cell.
    if (holds(scActual)) return RootOf(scActual);
    if (scActual && holds(scActual->parent)) return scActual->parent;
    return RootOf(sciInstanceOfMemory(cell));
}

// Allocates a tagged block owned by the root that holds the cell, or by handle 0 when there is
// none. Returns 0 on failure with both counters untouched; reporting the error is left to the
// caller.
uint32_t NewTextBlock(uint32_t size, uint32_t cell) {
    scInstance* root = CellOwner(cell);
    const uint32_t a = scspaceAllocTagged(size, kTextTag, root ? root->handle : 0);
    if (a) {
        ++g_textBlocks;
        if (root) ++root->text_blocks;
    }
    return a;
}
// Tests whether an address may be freed or edited in place. Null and blocks with another tag
// answer false, which is what keeps literals and foreign pointers in a string cell from being
// released.
bool Owned(uint32_t a) {
    return a && scspaceTagOf(a) == kTextTag;
}

// Ends the calling script's run with a run-time error.
void Fault(uint32_t address) {
    // Only records the error and raises the flag. Control comes back here, so each caller must
    // still return a usable value.
    scRuntimeError("invalid memory access at %u", address);
    g_scHostFault = true;
}

// Used both when an allocation fails and when a text is too long for a 32-bit size. Replace and
// Join then leave the string as it was; a constructor is left with null.
void OutOfMemory() {
    scRuntimeError("out of script memory");
    g_scHostFault = true;
}

// The text of a string: empty for null; false (and a run-time error) for a bad address.
bool Read(const scString& s, std::string_view* out) {
    // The view handed out points straight into script memory. It stays usable only until the block
    // is freed or edited, so callers finish building the new text before they release the old one.
    const uint32_t a = s.cstr;
    if (!a) {
        *out = {};
        return true;
    }
    // Inside the span the committed memory runs 8 bytes past it, so one scan finds the end.
    if (a - scspace_FIRST < g_scspaceSpan) {
        // The unsigned subtraction above also rejects addresses below scspace_FIRST. The scan
        // length is the distance from the text to 8 bytes past the span, so even a text starting
        // at the last address in the span gets 9 bytes to search.
        const char* text = reinterpret_cast<const char*>(scspaceAt(a));
        const void* end = std::memchr(text, 0, size_t(scspace_FIRST) + g_scspaceSpan + 8 - a);
        if (!end) {
            Fault(a);
            return false;
        }
        *out = std::string_view(text, size_t(static_cast<const char*>(end) - text));
        return true;
    }
    // Addresses outside the span are left to scspaceString, which answers null for one it cannot
    // resolve.
    const char* text = scspaceString(a);
    if (!text) {
        Fault(a);
        return false;
    }
    *out = text;
    return true;
}

// A new block holding the text. One spare zero follows the terminator, so a script that writes
// into the terminator through operator[] still leaves a terminated text.
uint32_t NewText(std::string_view text, uint32_t cell) {
    // Keeps the size plus 2 from wrapping round in 32 bits, which would give a tiny block for a
    // huge text.
    if (text.size() > 0xFFFFFFF0u) {
        OutOfMemory();
        return 0;
    }
    // "abc" takes 5 bytes: three characters, the terminator and the spare zero. Only the
    // characters are copied below, so both zeros depend on the block arriving zero-filled.
    uint32_t a = NewTextBlock(uint32_t(text.size() + 2), cell);
    if (!a) {
        OutOfMemory();
        return 0;
    }
    if (!text.empty()) std::memcpy(scspaceAt(a), text.data(), text.size());
    return a;
}

// Does nothing for null or for an address that is not a tagged block, so callers may pass whatever
// the cell holds.
void Release(uint32_t a) {
    if (Owned(a)) {
        // The owner must be read before the block is freed. It need not be the running instance: a
        // script can release a string that lies in another instance's memory, and then the root is
        // found by its handle. The count is not taken below zero.
        if (const uint32_t owner = scspaceOwnerOf(a)) {
            scInstance* root = RootOf(scActual);
            if (!root || root->handle != owner) root = scGet_Handle_Instance(owner);
            if (root && root->text_blocks) --root->text_blocks;
        }
        scspaceFree(a);
        --g_textBlocks;
    }
}

// Gives the string a new block with the text and frees the old one (after the text was built, so
// the source may be the string itself).
void Replace(scString& s, std::string_view text) {
    // On failure the string keeps its old text. The cell is switched to the new address before the
    // old block goes, so it does not name a freed block at any point.
    uint32_t a = NewText(text, scspaceAddressOf(&s));
    if (!a) return;
    uint32_t old = s.cstr;
    s.cstr = a;
    Release(old);
}

// Gives the string a new block with a followed by b, built in place, and frees the old one
// afterwards (a or b may lie in it). The region never moves, so both stay valid across the
// allocation.
void Join(scString& s, std::string_view a, std::string_view b) {
    // Building directly in the new block saves the temporary copy that Replace would need. For s
    // += s with "ab", both parts are read from the old block into a new one of 6 bytes, and only
    // then is the old one freed.
    const size_t n = a.size() + b.size();
    if (n > 0xFFFFFFF0u) {
        OutOfMemory();
        return;
    }
    const uint32_t at = NewTextBlock(uint32_t(n + 2), scspaceAddressOf(&s));
    if (!at) {
        OutOfMemory();
        return;
    }
    uint8_t* p = scspaceAt(at);
    if (!a.empty()) std::memcpy(p, a.data(), a.size());
    if (!b.empty()) std::memcpy(p + a.size(), b.data(), b.size());
    const uint32_t old = s.cstr;
    s.cstr = at;
    Release(old);
}

} // namespace

// Frees in one sweep all text blocks owned by this root, including those whose string destructors
// did not run. The allocator reports how many it freed, and the global count drops by that number.
// A null root or a zero count returns at once.
void sciFreeTextsOf(scInstance* root) {
    if (!root || !root->text_blocks) return;
    g_textBlocks -= scspaceFreeOwned(kTextTag, root->handle);
    root->text_blocks = 0;
}

// Frees the texts named in the part of the stack from sp to its end, for frames that are left
// without running their destructors. The stack belongs to the given instance, which may be a fork,
// while the counter and the data area belong to its root.
void sciFreeUnwoundTexts(scInstance* instance, uint32_t sp) {
    scInstance* root = RootOf(instance);
    if (!root || !root->text_blocks) return;
    const uint32_t stackSize = uint32_t(instance->header.stack_size);
    const uint8_t* stack = scspacePtr(scRegisters(instance)[screg_STACK], stackSize);
    if (!stack || sp >= stackSize) return;
    std::vector<uint32_t> texts;
    // Each aligned word is treated as a possible text address, because the stack does not record
    // which words are strings. Rounding down includes the word sp points into: with sp 4090 and a
    // stack of 4096 bytes, offsets 4088 and 4092 are read. The owner check leaves texts of other
    // instances alone.
    for (uint32_t at = sp & ~3u; at + 4 <= stackSize; at += 4) {
        uint32_t w;
        std::memcpy(&w, stack + at, 4);
        if (Owned(w) && scspaceOwnerOf(w) == root->handle) texts.push_back(w);
    }
    if (texts.empty()) return;
    // The same address may lie on the stack several times, as a string and as a pointer to its
    // text. Removing duplicates prevents a double free, and the sorted order is needed for the
    // binary search below.
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    // A text the data area still names stays (a global string, a pointer kept in a global).
    const uint32_t dataSize = uint32_t(root->header.data_size);
    if (const uint8_t* data = scspacePtr(scRegisters(root)[screg_DATA], dataSize)) {
        // The scan stops early once no candidate is left to protect.
        for (uint32_t at = 0; at + 4 <= dataSize && !texts.empty(); at += 4) {
            uint32_t w;
            std::memcpy(&w, data + at, 4);
            auto it = std::lower_bound(texts.begin(), texts.end(), w);
            if (it != texts.end() && *it == w) texts.erase(it);
        }
    }
    for (uint32_t a : texts) {
        scspaceFree(a);
        --g_textBlocks;
        if (root->text_blocks) --root->text_blocks;
    }
}

namespace {

// Builds a string returned by value. The result here is a host variable outside script memory, so
// the owner is worked out from the address in g_scHiddenResult instead of from the string itself.
scString Made(std::string_view text) {
    scString r;
    r.cstr = NewText(text, g_scHiddenResult);
    return r;
}

// The part of [start, start + len) that lies inside a text of n characters, as offset and count.
void Clip(int start, int len, size_t n, size_t* from, size_t* count) {
    // Works in 64 bits so that start + len cannot overflow. A start of -2 with len 5 covers -2 to
    // 3 and gives offset 0, count 3; start 8 with len 5 in 10 characters gives offset 8, count 2.
    // A negative len counts as 0, and a range wholly outside the text gives count 0.
    int64_t b = start, e = int64_t(start) + (len > 0 ? len : 0);
    if (b < 0) b = 0;
    if (b > int64_t(n)) b = int64_t(n);
    if (e > int64_t(n)) e = int64_t(n);
    *from = size_t(b);
    *count = e > b ? size_t(e - b) : 0;
}

// -1, 0 or 1 (scripts test the result against -1 and 1), bytes compared unsigned.
int Compare(scString& a, scString& b) {
    // A null string reads as empty, so it equals an empty text. When one text is the beginning of
    // the other, the shorter is less: "ab" sorts before "abc". If either cannot be read the error
    // is already raised and the answer is 0.
    std::string_view x, y;
    if (!Read(a, &x) || !Read(b, &y)) return 0;
    int c = x.compare(y);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::string Decimal(int x) {
    // The longest result, -2147483648, needs 12 bytes with its terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%d", x);
    return buffer;
}

// The C library's unsigned conversion with base 0 and a 32-bit unsigned long: leading blanks and
// sign, 0x for hexadecimal, 0 for octal; an overflow gives the largest value.
uint32_t ToUnsigned32(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || (t[i] >= '\t' && t[i] <= '\r')))
        ++i;
    bool negative = false;
    // The sign is consumed here but applied only at the end, after the overflow test, so
    // "-4294967296" gives the largest value and not a negated one.
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'z') return c - 'a' + 10;
        if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
        // Larger than any base, so a character that is neither digit nor letter ends the number.
        return 99;
    };
    int base = 10;
    if (i < t.size() && t[i] == '0') {
        base = 8;
        // The prefix counts only when a hexadecimal digit follows. "0x1F" gives 31, while "0x"
        // alone is read as octal, stops at the x and gives 0. "010" gives 8.
        if (i + 2 < t.size() && (t[i + 1] == 'x' || t[i + 1] == 'X') && digit(t[i + 2]) < 16) {
            base = 16;
            i += 2;
        }
    }
    uint64_t value = 0;
    bool overflow = false;
    for (; i < t.size() && digit(t[i]) < base; ++i) {
        value = value * uint64_t(base) + uint64_t(digit(t[i]));
        // Capping the value keeps the next multiplication within 64 bits however many digits
        // follow.
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            value = 0xFFFFFFFFu;
        }
    }
    if (overflow) return 0xFFFFFFFFu;
    return negative ? uint32_t(0u - uint32_t(value)) : uint32_t(value);
}

} // namespace

namespace scstdlib {

// Null means the address was bad and the error has been raised; a null string gives "". Otherwise
// the pointer leads into script memory and is valid only as long as the string keeps that block.
const char* StringText(const scString& s) {
    std::string_view t;
    if (!Read(s, &t)) return nullptr;
    return s.cstr ? t.data() : "";
}

size_t StringBlocks() {
    return g_textBlocks;
}

// The cell is raw memory when a constructor runs, so its old content must not be released. The
// other string constructors here overwrite it in the same way.
void StringNew(scString& s) {
    s.cstr = 0;
}

void StringFromText(scString& s, scText x) {
    s.cstr = x.text ? NewText(x.text, scspaceAddressOf(&s)) : 0;
}

void StringFromInt(scString& s, int x) {
    s.cstr = NewText(Decimal(x), scspaceAddressOf(&s));
}

// The source address is saved before the cell is cleared. The new string gets a block of its own,
// so the two can be destroyed independently; a null or unreadable source leaves it null.
void StringCopy(scString& s, scString& f) {
    std::string_view t;
    const uint32_t from = f.cstr;
    s.cstr = 0;
    if (from && Read(scString{from}, &t)) s.cstr = NewText(t, scspaceAddressOf(&s));
}

// Clearing the cell makes a second destruction harmless.
void StringDestroy(scString& s) {
    Release(s.cstr);
    s.cstr = 0;
}

int StringLength(scString& s) {
    std::string_view t;
    return Read(s, &t) ? int(t.size()) : 0;
}

scString* StringAssignInt(scString& s, int x) {
    Replace(s, Decimal(x));
    return &s;
}

scString* StringAssign(scString& s, scString& x) {
    // Covers self-assignment and two cells naming the same block. Replacing the text in the second
    // case would free the block that x still points to.
    if (&s == &x || s.cstr == x.cstr) return &s;
    std::string_view t;
    if (!Read(x, &t)) return &s;
    // Assigning a null string makes this one null too, without allocating an empty block.
    if (!x.cstr) {
        Release(s.cstr);
        s.cstr = 0;
    } else {
        Replace(s, t);
    }
    return &s;
}

// The text may point into the string's own block, since Replace copies it before releasing that
// block.
scString* StringAssignText(scString& s, scText x) {
    if (!x.text) {
        Release(s.cstr);
        s.cstr = 0;
    } else {
        Replace(s, x.text);
    }
    return &s;
}

// The operands stay unchanged. The joined text is built in host memory first and then copied once
// into script memory.
scString StringAdd(scString& s, scString& x) {
    std::string_view a, b;
    if (!Read(s, &a) || !Read(x, &b)) return {};
    std::string joined(a);
    joined += b;
    return Made(joined);
}

scString StringAddText(scString& s, const char* x) {
    std::string_view a;
    if (!Read(s, &a)) return {};
    std::string joined(a);
    joined += x;
    return Made(joined);
}

// Serves both sub and operator(). The range is clipped, not rejected: (-2, 5) on "abcdef" yields
// "abc", and a range outside the text yields an empty text.
scString StringSub(scString& s, int start, int len) {
    std::string_view t;
    if (!Read(s, &t)) return {};
    size_t from, count;
    Clip(start, len, t.size(), &from, &count);
    return Made(t.substr(from, count));
}

// This and the six operators below rest on Compare, so they share its byte order and its treatment
// of null as empty.
int StringCmp(scString& s, scString& x) {
    return Compare(s, x);
}
bool StringEqual(scString& s, scString& x) {
    return Compare(s, x) == 0;
}
bool StringNotEqual(scString& s, scString& x) {
    return Compare(s, x) != 0;
}
bool StringGreater(scString& s, scString& x) {
    return Compare(s, x) > 0;
}
bool StringLess(scString& s, scString& x) {
    return Compare(s, x) < 0;
}
bool StringGreaterEqual(scString& s, scString& x) {
    return Compare(s, x) >= 0;
}
bool StringLessEqual(scString& s, scString& x) {
    return Compare(s, x) <= 0;
}

bool StringEqualText(scString& s, const char* x) {
    std::string_view t;
    // Unlike StringEqual, a string that cannot be read compares as not equal here.
    return Read(s, &t) && t == x;
}

void StringAppend(scString& s, scString& x) {
    std::string_view a, b;
    if (!Read(s, &a) || !Read(x, &b)) return;
    Join(s, a, b);
}

// A null text appends nothing (still a new block, as every append makes one).
void StringAppendText(scString& s, const char* x) {
    std::string_view a;
    if (!Read(s, &a)) return;
    Join(s, a, x ? std::string_view(x) : std::string_view());
}

void StringDel(scString& s, int start, int len) {
    std::string_view t;
    if (!Read(s, &t)) return;
    size_t from, count;
    Clip(start, len, t.size(), &from, &count);
    // Nothing to remove leaves the string and its block as they are.
    if (!count) return;
    // In place when the text lies whole inside a block of our own; otherwise into a new block.
    uint32_t blockStart = 0, blockSize = 0;
    // The strict comparison makes sure the terminator lies inside the block as well, because the
    // move below includes it. A literal or foreign address fails the ownership test and is not
    // written to.
    if (Owned(s.cstr) && scspaceBlockOf(s.cstr, &blockStart, &blockSize) &&
        uint64_t(s.cstr) + t.size() < uint64_t(blockStart) + blockSize) {
        char* p = reinterpret_cast<char*>(scspaceAt(s.cstr));
        // Deleting 2 characters at 1 from "abcdef" moves 4 bytes, "def" and its terminator, giving
        // "adef". The ranges can overlap, so memmove is required. The block keeps its address and
        // size.
        std::memmove(p + from, p + from + count, t.size() - from - count + 1);
        return;
    }
    std::string rest(t.substr(0, from));
    rest += t.substr(from + count);
    Replace(s, rest);
}

void StringInsert(scString& s, int start, scString& x) {
    std::string_view t, add;
    if (!Read(s, &t) || !Read(x, &add)) return;
    // A position before the start inserts at the front, and one past the end appends. The sign is
    // tested first because a negative start would turn into a huge size_t.
    size_t at = start < 0 ? 0 : size_t(start) > t.size() ? t.size() : size_t(start);
    std::string joined(t.substr(0, at));
    joined += add;
    joined += t.substr(at);
    Replace(s, joined);
}

int StringFind(scString& s, scString& x) {
    std::string_view t, what;
    if (!Read(s, &t) || !Read(x, &what)) return -1;
    // Gives a zero-based byte offset. An empty or null search text is found at 0; -1 stands for
    // both not found and unreadable.
    size_t at = t.find(what);
    return at == std::string_view::npos ? -1 : int(at);
}

int StringReplace(scString& s, scString& what, scString& with, bool global) {
    std::string_view t, w, by;
    if (!Read(s, &t) || !Read(what, &w) || !Read(with, &by)) return 0;
    // An empty search text would match everywhere without the text ever running out.
    if (!s.cstr || !what.cstr || !with.cstr || w.empty()) return 0;
    std::string text(t);
    // Works on host copies, so what and with may be the same string as s or share its block.
    const std::string needle(w), replacement(by);
    int count = 0;
    size_t from = 0;
    while (from <= text.size()) {
        size_t at = text.find(needle, from);
        if (at == std::string::npos) break;
        text.replace(at, needle.size(), replacement);
        ++count;
        if (!global) break;
        // Continues behind the inserted text, so replacements are not searched again. Replacing
        // "a" by "aa" in "aba" gives "aabaa" with a count of 2, instead of growing without end.
        from = at + replacement.size();
    }
    // Without a match the string keeps its block, and pointers into it stay valid.
    if (count) Replace(s, text);
    return count;
}

int StringToInt(scString& s) {
    std::string_view t;
    if (!Read(s, &t)) return 0;
    // Values above the int range wrap: "3000000000" becomes -1294967296, and a text that overflows
    // 32 bits, such as "5000000000", becomes -1.
    return int(ToUnsigned32(t));
}

char* StringAt(scString& s, int idx) {
    std::string_view t;
    if (!Read(s, &t)) return nullptr;
    // A null text gets an empty block of its own, so there is a terminator to point at.
    if (!s.cstr) {
        s.cstr = NewText({}, scspaceAddressOf(&s));
        if (!s.cstr) return nullptr;
    }
    char* p = reinterpret_cast<char*>(scspaceAt(s.cstr));
    // An index outside the text yields the address of the terminator instead of an error. Writing
    // a character there lengthens the text by one: "abc" with d stored at index 3 reads "abcd",
    // ended by the spare zero NewText leaves.
    if (idx < 0 || size_t(idx) >= t.size()) return p + t.size();
    return p + idx;
}

void StringReconstruct() {}

void VectorNew(scVector& v) {
    v.x = v.y = v.z = 0;
}

void VectorSet(scVector& v, double x, double y, double z) {
    v.x = x;
    v.y = y;
    v.z = z;
}

// Bound both as the copy constructor and as operator=. It returns the destination, so assignments
// can be chained in a script.
scVector* VectorCopy(scVector& v, scVector& from) {
    v = scVector(from);
    return &v;
}

void VectorDestroy() {}

scVector VectorAdd(scVector& a, scVector& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

scVector VectorSub(scVector& a, scVector& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// operator* is the cross product, not a product by components: (1,0,0) * (0,1,0) gives (0,0,1),
// and swapping the operands flips the sign.
scVector VectorCross(scVector& a, scVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void VectorAddTo(scVector& a, scVector& b) {
    a = VectorAdd(a, b);
}

void VectorSubFrom(scVector& a, scVector& b) {
    a = VectorSub(a, b);
}

void VectorCrossWith(scVector& a, scVector& b) {
    // The whole result is computed before a is overwritten. Writing component by component would
    // use the new x while computing y and z, and would also fail when a and b are the same vector.
    a = VectorCross(a, b);
}

// Exact comparison without a tolerance, so results of different calculations may differ in the
// last bit. A component that is not a number makes the vectors unequal, even to themselves.
bool VectorEqual(scVector& a, scVector& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
bool VectorNotEqual(scVector& a, scVector& b) {
    return !VectorEqual(a, b);
}
// The order holds only if it holds in all three components, so two vectors may be unordered: for
// (1,5,0) and (2,3,1) all four order operators are false. A script therefore cannot replace a >= b
// by !(a < b).
bool VectorLess(scVector& a, scVector& b) {
    return a.x < b.x && a.y < b.y && a.z < b.z;
}
bool VectorGreater(scVector& a, scVector& b) {
    return a.x > b.x && a.y > b.y && a.z > b.z;
}
// Not the same as less or equal taken together: (1,2,3) <= (1,5,9) is true, though neither < nor
// == holds.
bool VectorLessEqual(scVector& a, scVector& b) {
    return a.x <= b.x && a.y <= b.y && a.z <= b.z;
}
bool VectorGreaterEqual(scVector& a, scVector& b) {
    return a.x >= b.x && a.y >= b.y && a.z >= b.z;
}

double VectorLength(scVector& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

void VectorNormalize(scVector& v) {
    // The zero vector gives 1 / 0 = infinity and so components that are not numbers.
    const double k = 1.0 / VectorLength(v);
    // The factor is fixed before any component changes, since the length depends on all three.
    // (3,4,0) has length 5 and becomes about (0.6,0.8,0).
    v.x = v.x * k;
    v.y = v.y * k;
    v.z = v.z * k;
}

} // namespace scstdlib

void scRegister_StdLib() {
    using namespace scstdlib;
    // Makes the header available to scripts under the name stdlib. The member names below must
    // match its import names character for character, so a renamed or added import in the header
    // needs the same change here.
    scAdd_Internal_Header("stdlib", scStdLib_Header);

    scAdd_Member_Symbol("string.string", &StringNew);
    scAdd_Member_Symbol("string.string_SZ", &StringFromText);
    scAdd_Member_Symbol("string.string_I", &StringFromInt);
    scAdd_Member_Symbol("string.stringCC", &StringCopy);
    scAdd_Member_Symbol("string.~string", &StringDestroy);
    scAdd_Member_Symbol("string.length", &StringLength);
    scAdd_Member_Symbol("string.operator=(int)", &StringAssignInt);
    scAdd_Member_Symbol("string.operator=", &StringAssign);
    scAdd_Member_Symbol("string.operator=(char*)", &StringAssignText);
    scAdd_Member_Symbol("string.operator+", &StringAdd);
    scAdd_Member_Symbol("string.operator+(char*)", &StringAddText);
    scAdd_Member_Symbol("string.sub", &StringSub);
    // One native may serve several script members, as here and for toInt and operator(int).
    scAdd_Member_Symbol("string.operator()", &StringSub);
    scAdd_Member_Symbol("string.cmp", &StringCmp);
    scAdd_Member_Symbol("string.operator==", &StringEqual);
    scAdd_Member_Symbol("string.operator!=", &StringNotEqual);
    scAdd_Member_Symbol("string.operator==(char*)", &StringEqualText);
    scAdd_Member_Symbol("string.operator>", &StringGreater);
    scAdd_Member_Symbol("string.operator<", &StringLess);
    scAdd_Member_Symbol("string.operator>=", &StringGreaterEqual);
    scAdd_Member_Symbol("string.operator<=", &StringLessEqual);
    scAdd_Member_Symbol("string.operator+=", &StringAppend);
    scAdd_Member_Symbol("string.operator+=(char*)", &StringAppendText);
    scAdd_Member_Symbol("string.del", &StringDel);
    scAdd_Member_Symbol("string.insert", &StringInsert);
    scAdd_Member_Symbol("string.find", &StringFind);
    scAdd_Member_Symbol("string.replace", &StringReplace);
    scAdd_Member_Symbol("string.toInt", &StringToInt);
    scAdd_Member_Symbol("string.operator(int)", &StringToInt);
    scAdd_Member_Symbol("string.operator[]", &StringAt);
    scAdd_Member_Symbol("string.reconstruct", &StringReconstruct);

    scAdd_Member_Symbol("vector.vectorVOID", &VectorNew);
    scAdd_Member_Symbol("vector.vector", &VectorSet);
    scAdd_Member_Symbol("vector.vectorCC", &VectorCopy);
    scAdd_Member_Symbol("vector.~vector", &VectorDestroy);
    // The same function as vectorCC, since copying three numbers needs no old content to be
    // released, unlike a string.
    scAdd_Member_Symbol("vector.operator=", &VectorCopy);
    scAdd_Member_Symbol("vector.operator+", &VectorAdd);
    scAdd_Member_Symbol("vector.operator-", &VectorSub);
    scAdd_Member_Symbol("vector.operator*", &VectorCross);
    scAdd_Member_Symbol("vector.operator+=", &VectorAddTo);
    scAdd_Member_Symbol("vector.operator-=", &VectorSubFrom);
    scAdd_Member_Symbol("vector.operator*=", &VectorCrossWith);
    scAdd_Member_Symbol("vector.operator==", &VectorEqual);
    scAdd_Member_Symbol("vector.operator!=", &VectorNotEqual);
    scAdd_Member_Symbol("vector.operator<", &VectorLess);
    scAdd_Member_Symbol("vector.operator>", &VectorGreater);
    scAdd_Member_Symbol("vector.operator<=", &VectorLessEqual);
    scAdd_Member_Symbol("vector.operator>=", &VectorGreaterEqual);
    scAdd_Member_Symbol("vector.normalize", &VectorNormalize);
    scAdd_Member_Symbol("vector.length", &VectorLength);
}
