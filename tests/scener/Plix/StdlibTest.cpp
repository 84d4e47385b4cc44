/*
 * Drives the script library's string and vector imports through dispatched calls and checks the
 * register results, the objects in script memory and the error texts. Call builds a small body
 * that pushes the arguments and issues the call, runs it and packs the outcome into a Result; the
 * tests then look at the objects through Str, Vec or TextOf. A local Space owns the raw storage of
 * the objects and frees it when the test body ends, whereas text blocks made by the library have
 * to be released with Destroy before that. The fixture compares the memory in use before and after
 * each test, so a forgotten Destroy fails the test. The last two tests turn to the script header:
 * its declarations against the registered imports, and its include guard.
 */
#include "Stdlib.h"

#include "FrontFixture.h"
#include "ScriptMemory.h"
#include "support/PlixTestRun.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace plixasm;

namespace {

// The flag word also carries the number of pushed bytes, so each of these is a value shifted into
// its own field, ready to be ORed in.
constexpr uint32_t kCImport = 1u << scimp_DISPATCHER_SHIFT;
// Goes with the vector operators that return a vector: the first argument is then the address that
// receives the result.
constexpr uint32_t kKind1 = 1u << scimp_KIND_SHIFT;
// Goes with the string imports that return a string, again with the receiving address as the first
// argument.
constexpr uint32_t kKind4 = 4u << scimp_KIND_SHIFT;

// Script objects laid out as the header declares them, in blocks of the script address space.
struct Space {
    // Addresses handed out by Alloc. Text blocks that the library allocates for a string are not
    // in this list.
    std::vector<uint32_t> blocks;
    // Runs at the end of the test body, before TearDown compares the space in use. Strings must be
    // destroyed by then, because Destroy still needs the object that is freed here.
    ~Space() {
        for (uint32_t a : blocks)
            scspaceFree(a);
    }
    uint32_t Alloc(uint32_t size) {
        uint32_t a = scspaceAlloc(size);
        blocks.push_back(a);
        return a;
    }
    // A script literal: a zero-terminated text.
    uint32_t Text(const char* s) {
        // One byte more than the characters, for the terminator: "lit" asks for 4 bytes.
        uint32_t a = Alloc(uint32_t(std::strlen(s) + 1));
        std::memcpy(scspaceAt(a), s, std::strlen(s) + 1);
        return a;
    }
    // Just the 4-byte object that holds the text address. Nothing is stored in it, so a
    // constructor import or a direct store to cstr has to come before any use as a string.
    uint32_t String() { return Alloc(4); }
    uint32_t Vector(double x, double y, double z) {
        // Three doubles of 8 bytes each, copied bytewise so that the block needs no particular
        // host alignment.
        uint32_t a = Alloc(24);
        scVector v{x, y, z};
        std::memcpy(scspaceAt(a), &v, 24);
        return a;
    }
};

// The reference points straight into script memory: a test sees what an import wrote there and can
// also plant a text address of its own. It must not be used once the block is freed.
scString& Str(uint32_t a) {
    return *reinterpret_cast<scString*>(scspaceAt(a));
}
scVector& Vec(uint32_t a) {
    return *reinterpret_cast<scVector*>(scspaceAt(a));
}

// Outcome of one Call. ran is true only when the body was created and its run raised no error;
// otherwise error holds the message. After a run both r0 and d are filled, whatever the import
// returns, so the test must read the one that suits the import.
struct Result {
    bool ran = false;
    uint32_t r0 = 0;
    double d = 0;
    std::string error;
};

// Calls a library import the way compiled code does: the words pushed last first, then CALLEX
// with dispatcher 1 and the given flags.
Result Call(const char* import, std::vector<Opnd> args, uint32_t flags = 0) {
    Body b([&](Asm& a, Image& i) {
        uint32_t bytes = 0;
        // Going backwards leaves args[0] pushed last, which is where an import finds its object or
        // the hidden result address.
        for (auto it = args.rbegin(); it != args.rend(); ++it) {
            // A wide operand takes 8 bytes of stack and any other 4. For vector.vector, with one
            // address and three doubles, bytes ends at 4 + 3 * 8 = 28.
            if (it->wide) {
                a.Op1(scop_DPUSH, *it);
                bytes += 8;
            } else {
                a.Push(*it);
                bytes += 4;
            }
        }
        // The byte count goes in unshifted beside the flag fields: string.operator+ with its three
        // addresses passes 12 | kCImport | kKind4.
        a.Callex(i.AddImport(import), bytes | kCImport | flags);
    });
    Result r;
    // The error number is global and may still hold the failure of an earlier call.
    scErrorNo = 0;
    // When creation fails nothing is run: ran stays false, r0 and d stay 0, and only the message
    // is handed back.
    if (!b.Create()) {
        r.error = scErrorMsg;
        return r;
    }
    // Cleared once more so that ran depends on the run alone.
    scErrorNo = 0;
    r.r0 = uint32_t(b.Call());
    r.d = b.Double();
    r.ran = scErrorNo == 0;
    if (scErrorNo) r.error = scErrorMsg;
    return r;
}

// Reads the text through the library's own accessor. A null answer becomes "<bad>", since a
// std::string must not be built from a null pointer, and the comparison in the test then fails
// with a visible value.
std::string TextOf(uint32_t stringAddress) {
    const char* t = scstdlib::StringText(Str(stringAddress));
    return t ? t : "<bad>";
}

// Fixture that registers the library and takes a memory baseline for each test. The baseline is
// read after registration, so whatever registration allocates is not taken for a leak.
class Stdlib : public testing::Test {
  protected:
    void SetUp() override {
        scInit_Engine();
        scRegister_StdLib();
        // Global state, cleared before and after each test so that no test starts with a flag that
        // another one left set.
        g_scHostFault = false;
        used = scspaceUsed();
        blocks = scstdlib::StringBlocks();
    }
    void TearDown() override {
        g_scHostFault = false;
        // Every test frees what it made: nothing of the address space stays behind.
        EXPECT_EQ(scspaceUsed(), used);
        // Space frees its own blocks, so a difference here points to a string that was not
        // destroyed.
        EXPECT_EQ(scstdlib::StringBlocks(), blocks);
    }
    uint64_t used = 0;
    size_t blocks = 0;
};

// A string made through the binding from a text (a null address gives a null text).
uint32_t Made(Space& m, const char* text) {
    // The object belongs to m, but its text block belongs to the library: the caller has to pass
    // the result to Destroy before m goes.
    uint32_t s = m.String();
    // An empty text still gets an address of its own, so Made(m, "") and Made(m, nullptr) are
    // different cases: the first passes a one-byte literal, the second passes 0.
    Call("string.string_SZ", {Imm(s), Imm(text ? m.Text(text) : 0u)}, scimp_VOID);
    return s;
}

// Releases the text and leaves cstr at 0. The 4-byte object stays allocated until its Space goes,
// so it can be given a new text and destroyed again.
void Destroy(uint32_t s) {
    Call("string.~string", {Imm(s)}, scimp_VOID);
}

} // namespace

// Keeps two kinds of empty string apart: the default constructor and a null text both leave cstr
// at 0, while "" gets a block. They must still compare as equal.
TEST_F(Stdlib, ConstructorsAndLength) {
    Space m;
    uint32_t empty = m.String(), fromInt = m.String(), copy = m.String();
    Str(empty).cstr = 12345; // garbage: the constructor does not read it
    EXPECT_TRUE(Call("string.string", {Imm(empty)}, scimp_VOID).ran);
    EXPECT_EQ(Str(empty).cstr, 0u);
    EXPECT_EQ(Call("string.length", {Imm(empty)}).r0, 0u);

    uint32_t null = Made(m, nullptr);
    EXPECT_EQ(Str(null).cstr, 0u);
    // A null text equals the empty text.
    uint32_t blank = Made(m, "");
    EXPECT_NE(Str(blank).cstr, 0u);
    EXPECT_EQ(Call("string.operator==", {Imm(empty), Imm(blank)}).r0, 1u);
    EXPECT_EQ(Call("string.cmp", {Imm(null), Imm(empty)}).r0, 0u);

    Call("string.string_I", {Imm(fromInt), Imm(42)}, scimp_VOID);
    EXPECT_EQ(TextOf(fromInt), "42");
    EXPECT_EQ(Call("string.length", {Imm(fromInt)}).r0, 2u);

    // The copy owns a block of its own; a null text stays null.
    Call("string.stringCC", {Imm(copy), Imm(fromInt)}, scimp_VOID);
    EXPECT_EQ(TextOf(copy), "42");
    EXPECT_NE(Str(copy).cstr, Str(fromInt).cstr);
    uint32_t nullCopy = m.String();
    Call("string.stringCC", {Imm(nullCopy), Imm(null)}, scimp_VOID);
    EXPECT_EQ(Str(nullCopy).cstr, 0u);

    // Three of these, empty, null and nullCopy, have no text block, so the destructor has to
    // accept a null text as well.
    for (uint32_t s : {empty, fromInt, copy, null, blank, nullCopy}) {
        Destroy(s);
        EXPECT_EQ(Str(s).cstr, 0u);
    }
}

TEST_F(Stdlib, AssignmentsReturnTheObject) {
    Space m;
    uint32_t s = Made(m, "old"), t = Made(m, "text"), null = Made(m, nullptr);

    Result r = Call("string.operator=(int)", {Imm(s), Imm(-7)});
    EXPECT_EQ(r.r0, s);
    EXPECT_EQ(TextOf(s), "-7");

    EXPECT_EQ(Call("string.operator=", {Imm(s), Imm(t)}).r0, s);
    EXPECT_EQ(TextOf(s), "text");
    // If both objects shared one block, destroying s and t would release it twice.
    EXPECT_NE(Str(s).cstr, Str(t).cstr);

    // Assigning a string to itself keeps its block.
    uint32_t before = Str(s).cstr;
    Call("string.operator=", {Imm(s), Imm(s)});
    EXPECT_EQ(Str(s).cstr, before);
    EXPECT_EQ(TextOf(s), "text");

    // Assigning from a null string, or from a null literal further down, brings the target back to
    // null rather than to an empty block.
    Call("string.operator=", {Imm(s), Imm(null)});
    EXPECT_EQ(Str(s).cstr, 0u);

    EXPECT_EQ(Call("string.operator=(char*)", {Imm(s), Imm(m.Text("lit"))}).r0, s);
    EXPECT_EQ(TextOf(s), "lit");
    Call("string.operator=(char*)", {Imm(s), Imm(0)});
    EXPECT_EQ(Str(s).cstr, 0u);

    for (uint32_t x : {s, t, null})
        Destroy(x);
}

TEST_F(Stdlib, ConcatenationAndAppend) {
    Space m;
    uint32_t a = Made(m, "ab"), b = Made(m, "cd"), null = Made(m, nullptr);

    // A string result comes back in a register: the dispatcher stores it at the hidden address.
    uint32_t sum = m.String();
    // sum is raw storage at this point: the call has to place a finished string there without
    // treating the old word as a text to free.
    EXPECT_TRUE(Call("string.operator+", {Imm(sum), Imm(a), Imm(b)}, kKind4).ran);
    EXPECT_EQ(TextOf(sum), "abcd");
    EXPECT_EQ(TextOf(a), "ab");
    uint32_t sum2 = m.String();
    // A null left operand counts as empty, so the result is just "xy".
    Call("string.operator+(char*)", {Imm(sum2), Imm(null), Imm(m.Text("xy"))}, kKind4);
    EXPECT_EQ(TextOf(sum2), "xy");

    // += makes a new block each time; a null text becomes a copy of the other.
    uint32_t first = Str(a).cstr;
    Call("string.operator+=", {Imm(a), Imm(b)}, scimp_VOID);
    EXPECT_EQ(TextOf(a), "abcd");
    EXPECT_NE(Str(a).cstr, first);
    // Both operands are the same object, so its text has to be read before the old block is
    // released: "abcd" becomes "abcdabcd".
    Call("string.operator+=", {Imm(a), Imm(a)}, scimp_VOID);
    EXPECT_EQ(TextOf(a), "abcdabcd");
    Call("string.operator+=(char*)", {Imm(a), Imm(m.Text("!"))}, scimp_VOID);
    Call("string.operator+=(char*)", {Imm(a), Imm(0)}, scimp_VOID);
    EXPECT_EQ(TextOf(a), "abcdabcd!");
    Call("string.operator+=", {Imm(null), Imm(b)}, scimp_VOID);
    EXPECT_EQ(TextOf(null), "cd");

    for (uint32_t x : {a, b, null, sum, sum2})
        Destroy(x);
}

// Each += leaves one block of its own with the joined text, a terminator and a spare zero, and
// frees the old block; a literal the script set as the text stays.
TEST_F(Stdlib, AppendBlocks) {
    Space m;
    uint32_t a = Made(m, "abc"), digits = m.Text("0123456");
    // Both baselines are taken while a already holds one text block, so each pass can expect the
    // same block count.
    const size_t blocks = scstdlib::StringBlocks();
    const uint64_t used = scspaceUsed();
    std::string expected = "abc";
    // Even passes add seven characters and odd ones double the text, so the lengths run 10, 20,
    // 27, 54, 61, 122.
    for (int i = 0; i < 6; ++i) {
        if (i % 2) {
            Call("string.operator+=", {Imm(a), Imm(a)}, scimp_VOID);
            expected += expected;
        } else {
            Call("string.operator+=(char*)", {Imm(a), Imm(digits)}, scimp_VOID);
            expected += "0123456";
        }
        ASSERT_EQ(TextOf(a), expected);
        const uint32_t text = Str(a).cstr;
        uint32_t start = 0, size = 0;
        ASSERT_TRUE(scspaceBlockOf(text, &start, &size));
        EXPECT_EQ(start, text);
        // The characters plus two zero bytes, rounded up to a multiple of 8: a text of 10 needs 12
        // bytes and gets a block of 16.
        EXPECT_EQ(size, (expected.size() + 2 + 7) & ~size_t(7));
        EXPECT_EQ(scspaceAt(text)[expected.size() + 1], 0);
        EXPECT_EQ(scstdlib::StringBlocks(), blocks);
        EXPECT_EQ(scspaceUsed(), used - 8 + size); // "abc" took one 8-byte block
    }
    Destroy(a);

    uint32_t literal = m.Text("lit");
    uint32_t s = m.String();
    // The text address now points to a block the library did not make, as a script can arrange by
    // storing into the object. The append must neither free nor change it.
    Str(s).cstr = literal;
    Call("string.operator+=", {Imm(s), Imm(s)}, scimp_VOID);
    EXPECT_EQ(TextOf(s), "litlit");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(scspaceAt(literal))), "lit");
    // The baseline counted the block of a, which is gone by now, so the one new block of s brings
    // the count back to the same number.
    EXPECT_EQ(scstdlib::StringBlocks(), blocks);
    Destroy(s);
    // Two null strings join to an empty text in a new block.
    uint32_t n1 = Made(m, nullptr), n2 = Made(m, nullptr);
    Call("string.operator+=", {Imm(n1), Imm(n2)}, scimp_VOID);
    EXPECT_NE(Str(n1).cstr, 0u);
    EXPECT_EQ(TextOf(n1), "");
    Destroy(n1);
    Destroy(n2);
}

// A text that runs unterminated to the end of the committed space is a bad address.
TEST_F(Stdlib, TextRunningOffTheSpaceIsAnError) {
    Space m;
    uint32_t good = Made(m, "abc");
    // Nine committed bytes remain from this address on, last to last + 8. All nine are filled with
    // 'x' below, so a scan for the terminator reaches the end of the space.
    const uint32_t last = scspace_FIRST + g_scspaceSpan - 1;
    uint8_t* tail = scspaceAt(last);
    uint8_t saved[9];
    // These bytes do not belong to the test, so they are kept here and put back before it ends.
    std::memcpy(saved, tail, 9);
    std::memset(tail, 'x', 9);
    uint32_t bad = m.String();
    Str(bad).cstr = last;
    for (const char* import : {"string.length", "string.operator+="}) {
        // Both imports get the same two arguments, although string.length needs only the first.
        // The flags differ because += returns nothing.
        Result r = Call(import, {Imm(bad), Imm(good)}, std::strcmp(import, "string.length") ? scimp_VOID : 0);
        EXPECT_FALSE(r.ran) << import;
        EXPECT_NE(r.error.find("invalid memory access at " + std::to_string(last)), std::string::npos)
            << r.error;
    }
    tail[8] = 0; // now it ends in the last committed byte
    EXPECT_EQ(int(Call("string.length", {Imm(bad)}).r0), 8);
    std::memcpy(tail, saved, 9);
    // bad owns no text block, as its cstr was planted by hand; its object simply goes with m.
    Destroy(good);
}

TEST_F(Stdlib, Comparisons) {
    Space m;
    uint32_t a = Made(m, "a"), c = Made(m, "c"), a2 = Made(m, "a");
    struct Case {
        // The expected value is the raw register word, so "less" from string.cmp is written as
        // uint32_t(-1).
        const char* import;
        uint32_t x, y, expected;
    } cases[] = {
        {"string.cmp", a, c, uint32_t(-1)}, {"string.cmp", c, a, 1u},
        {"string.cmp", a, a2, 0u},          {"string.operator==", a, a2, 1u},
        {"string.operator==", a, c, 0u},    {"string.operator!=", a, c, 1u},
        {"string.operator!=", a, a2, 0u},   {"string.operator<", a, c, 1u},
        {"string.operator<", c, a, 0u},     {"string.operator>", c, a, 1u},
        {"string.operator>", a, a2, 0u},    {"string.operator<=", a, a2, 1u},
        {"string.operator<=", c, a, 0u},    {"string.operator>=", a, a2, 1u},
        {"string.operator>=", a, c, 0u},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Call(k.import, {Imm(k.x), Imm(k.y)}).r0, k.expected) << k.import;
    EXPECT_EQ(Call("string.operator==(char*)", {Imm(a), Imm(m.Text("a"))}).r0, 1u);
    EXPECT_EQ(Call("string.operator==(char*)", {Imm(a), Imm(m.Text("ab"))}).r0, 0u);
    uint32_t null = Made(m, nullptr);
    EXPECT_EQ(Call("string.operator==(char*)", {Imm(null), Imm(0)}).r0, 1u);
    // Bytes compare unsigned, as the C library compares them.
    uint32_t high = Made(m, "\xE0");
    // 0xE0 is 224 as an unsigned byte but -32 as a signed char, while 'a' is 97: only the unsigned
    // order puts high after a.
    EXPECT_EQ(Call("string.cmp", {Imm(high), Imm(a)}).r0, 1u);
    for (uint32_t x : {a, c, a2, null, high})
        Destroy(x);
}

TEST_F(Stdlib, SubstringsFindAndPositions) {
    Space m;
    uint32_t s = Made(m, "abcdef");
    struct Case {
        // The range from start to start + len is cut to the text. {-2, 3} covers positions -2 to 0
        // and leaves "a"; the smallest int plus 0x7FFFFFFF ends at -1, before the text, and leaves
        // nothing.
        int start, len;
        const char* expected;
    } subs[] = {
        {2, 10, "cdef"},
        {9, 2, ""},
        {0, 6, "abcdef"},
        {6, 1, ""},
        {1, 0, ""},
        {-2, 3, "a"},
        {-9, 2, ""},
        {2, -1, ""},
        {0, 0x7FFFFFFF, "abcdef"},
        {int(0x80000000), 0x7FFFFFFF, ""},
    };
    for (const char* import : {"string.sub", "string.operator()"}) {
        for (const Case& c : subs) {
            uint32_t r = m.String();
            ASSERT_TRUE(Call(import, {Imm(r), Imm(s), Imm(c.start), Imm(c.len)}, kKind4).ran);
            EXPECT_EQ(TextOf(r), c.expected) << import << " " << c.start << "," << c.len;
            EXPECT_NE(Str(r).cstr, 0u); // a new block even when empty
            Destroy(r);
        }
    }

    struct Find {
        // A miss is -1, hence the results are read as int. An empty search text is found at 0, and
        // so is a null one, whereas searching in a null string gives -1.
        const char* what;
        int expected;
    } finds[] = {{"cd", 2}, {"a", 0}, {"f", 5}, {"x", -1}, {"abcdefg", -1}, {"", 0}};
    for (const Find& f : finds) {
        uint32_t w = Made(m, f.what);
        EXPECT_EQ(int(Call("string.find", {Imm(s), Imm(w)}).r0), f.expected) << f.what;
        Destroy(w);
    }
    uint32_t null = Made(m, nullptr);
    EXPECT_EQ(int(Call("string.find", {Imm(null), Imm(s)}).r0), -1);
    EXPECT_EQ(int(Call("string.find", {Imm(s), Imm(null)}).r0), 0);

    // operator[]: the character's address, the terminator's for any position outside the text.
    uint32_t text = Str(s).cstr;
    EXPECT_EQ(Call("string.operator[]", {Imm(s), Imm(3)}).r0, text + 3);
    for (int idx : {6, 100, -1, int(0x80000000)})
        EXPECT_EQ(Call("string.operator[]", {Imm(s), Imm(idx)}).r0, text + 6) << idx;
    // A null text gets an empty block, so the address is a real terminator.
    uint32_t at = Call("string.operator[]", {Imm(null), Imm(0)}).r0;
    ASSERT_NE(Str(null).cstr, 0u);
    EXPECT_EQ(at, Str(null).cstr);
    EXPECT_EQ(*scspaceAt(at), 0);
    // Writing into the terminator still leaves a terminated text.
    *scspaceAt(Call("string.operator[]", {Imm(s), Imm(99)}).r0) = 'g';
    // Position 99 was cut to 6, so 'g' replaced the terminator, and the zero byte behind it now
    // ends the text.
    EXPECT_EQ(TextOf(s), "abcdefg");
    Destroy(s);
    Destroy(null);
}

TEST_F(Stdlib, DeleteAndInsert) {
    Space m;
    struct Del {
        // The range is cut to the text here too: {-2, 3} removes only position 0, and a start past
        // the end or a negative length removes nothing. 1 + 0x7FFFFFFF does not fit in an int, yet
        // everything from position 1 on has to go.
        const char* text;
        int start, len;
        const char* expected;
    } dels[] = {
        {"abcdef", 2, 2, "abef"},    {"abcdef", 4, 10, "abcd"},      {"abcdef", 6, 1, "abcdef"},
        {"abcdef", 9, 1, "abcdef"},  {"abcdef", 0, 6, ""},           {"abcdef", -2, 3, "bcdef"},
        {"abcdef", 1, -4, "abcdef"}, {"abcdef", 1, 0x7FFFFFFF, "a"}, {"", 0, 3, ""},
    };
    for (const Del& d : dels) {
        uint32_t s = Made(m, d.text);
        EXPECT_TRUE(Call("string.del", {Imm(s), Imm(d.start), Imm(d.len)}, scimp_VOID).ran);
        EXPECT_EQ(TextOf(s), d.expected) << d.text << " " << d.start << "," << d.len;
        Destroy(s);
    }
    uint32_t null = Made(m, nullptr);
    Call("string.del", {Imm(null), Imm(0), Imm(2)}, scimp_VOID);
    EXPECT_EQ(Str(null).cstr, 0u);

    struct Ins {
        // start is held between 0 and the length: 10 appends to "abc" and -5 puts the text in
        // front. A null target counts as empty, and inserting a null string keeps the text but
        // still moves it to a new block.
        const char* text;
        int start;
        const char* add;
        const char* expected;
    } inss[] = {
        {"abc", 10, "X", "abcX"}, {"abc", 0, "X", "Xabc"}, {"abc", 1, "XY", "aXYbc"},
        {"abc", -5, "X", "Xabc"}, {nullptr, 3, "X", "X"},  {"abc", 1, nullptr, "abc"},
    };
    for (const Ins& i : inss) {
        uint32_t s = Made(m, i.text), x = Made(m, i.add);
        uint32_t before = Str(s).cstr;
        Call("string.insert", {Imm(s), Imm(i.start), Imm(x)}, scimp_VOID);
        EXPECT_EQ(TextOf(s), i.expected) << (i.text ? i.text : "null") << " " << i.start;
        EXPECT_NE(Str(s).cstr, before); // a new block
        Destroy(s);
        Destroy(x);
    }
    // Inserting a string into itself reads it before the old block goes.
    uint32_t s = Made(m, "ab");
    // The result is "a", then the whole old text "ab", then "b".
    Call("string.insert", {Imm(s), Imm(1), Imm(s)}, scimp_VOID);
    EXPECT_EQ(TextOf(s), "aabb");
    Destroy(s);
    Destroy(null);
}

TEST_F(Stdlib, Replace) {
    Space m;
    struct Case {
        // count is the number of replacements, not of changes: "ab" for "ab" counts 1 although the
        // text stays the same. A null replacement differs from an empty one: "" deletes each
        // match, null leaves the text alone.
        const char* text;
        const char* what;
        const char* with;
        bool global;
        int count;
        const char* expected;
    } cases[] = {
        {"a-b-c", "-", "+", true, 2, "a+b+c"},
        {"a-b-c", "-", "+", false, 1, "a+b-c"},
        {"aaa", "a", "aa", true, 3, "aaaaaa"}, // the search goes on after each inserted text
        {"abab", "ab", "", true, 2, ""},
        {"xabx", "ab", "ab", true, 1, "xabx"},
        {"abc", "z", "y", true, 0, "abc"},
        {"abc", "", "-", true, 0, "abc"}, // an empty search text replaces nothing
        {"abc", "", "", true, 0, "abc"},
        {"abc", nullptr, "-", true, 0, "abc"},
        {"abc", "b", nullptr, true, 0, "abc"},
        {nullptr, "b", "c", true, 0, ""},
    };
    for (const Case& c : cases) {
        uint32_t s = Made(m, c.text), what = Made(m, c.what), with = Made(m, c.with);
        Result r = Call("string.replace", {Imm(s), Imm(what), Imm(with), Imm(c.global ? 1 : 0)});
        EXPECT_TRUE(r.ran);
        EXPECT_EQ(int(r.r0), c.count) << (c.text ? c.text : "null") << " " << (c.what ? c.what : "null");
        EXPECT_EQ(TextOf(s), c.expected);
        for (uint32_t x : {s, what, with})
            Destroy(x);
    }
}

TEST_F(Stdlib, ToInt) {
    Space m;
    struct Case {
        // The base follows C notation: 0x means hexadecimal and a leading 0 octal, so "08" stops
        // at the 8 and gives 0. Blanks and a sign may come first, and reading stops at the first
        // character that does not fit. 4294967295 fills all 32 bits and reads as -1; values beyond
        // that, negative ones included, also end as -1.
        const char* text;
        int expected;
    } cases[] = {
        {"0x1A", 26}, {"017", 15},   {"42abc", 42},      {"  -5", -5},       {"", 0},
        {"abc", 0},   {"0x", 0},     {"4294967295", -1}, {"4294967296", -1}, {"-4294967296", -1},
        {"08", 0},    {"0XfF", 255}, {"+12", 12},        {"- 1", 0},
    };
    for (const Case& c : cases) {
        uint32_t s = Made(m, c.text);
        for (const char* import : {"string.toInt", "string.operator(int)"})
            EXPECT_EQ(int(Call(import, {Imm(s)}).r0), c.expected) << import << " " << c.text;
        Destroy(s);
    }
    uint32_t null = Made(m, nullptr);
    EXPECT_EQ(int(Call("string.toInt", {Imm(null)}).r0), 0);
}

TEST_F(Stdlib, BadAddressesAreRunTimeErrors) {
    Space m;
    uint32_t good = Made(m, "abc");
    // The object itself outside the space, and a text address that points nowhere.
    Result r = Call("string.length", {Imm(16)});
    EXPECT_FALSE(r.ran);
    EXPECT_NE(r.error.find("invalid memory access at 16"), std::string::npos) << r.error;
    uint32_t bad = m.String();
    // In decimal this is 4294967040, the form in which the message gives it.
    Str(bad).cstr = 0xFFFFFF00u;
    for (const char* import : {"string.length", "string.find", "string.operator+="}) {
        r = Call(import, {Imm(bad), Imm(good)}, std::strcmp(import, "string.operator+=") ? 0 : scimp_VOID);
        EXPECT_FALSE(r.ran) << import;
        EXPECT_NE(r.error.find("invalid memory access at 4294967040"), std::string::npos) << r.error;
    }
    // The address of the new object is not kept, so a text block left over from the failed copy
    // would show up in TearDown.
    r = Call("string.stringCC", {Imm(m.String()), Imm(bad)}, scimp_VOID);
    EXPECT_FALSE(r.ran);
    // A text the script pointed at a literal is dropped by the destructor, never freed.
    uint32_t literal = m.Text("lit");
    uint32_t s = m.String();
    Str(s).cstr = literal;
    EXPECT_EQ(TextOf(s), "lit");
    Call("string.del", {Imm(s), Imm(0), Imm(1)}, scimp_VOID); // not in place: the literal stays
    EXPECT_EQ(std::string(reinterpret_cast<char*>(scspaceAt(literal))), "lit");
    EXPECT_EQ(TextOf(s), "it");
    Destroy(s);
    // The object is used again after its destructor, this time with the literal itself as its
    // text. That block still belongs to m, which frees it later.
    Str(s).cstr = literal;
    Destroy(s);
    EXPECT_EQ(Str(s).cstr, 0u);
    uint32_t start = 0;
    EXPECT_TRUE(scspaceBlockOf(literal, &start, nullptr));
    EXPECT_EQ(start, literal);
    Destroy(good);
}

TEST_F(Stdlib, Vectors) {
    Space m;
    uint32_t a = m.Vector(1, 0, 0), b = m.Vector(0, 1, 0), out = m.Alloc(24);
    // Exact comparison works because the components checked with it are whole numbers or halves,
    // which a double holds exactly.
    auto is = [](uint32_t v, double x, double y, double z) {
        return Vec(v).x == x && Vec(v).y == y && Vec(v).z == z;
    };

    uint32_t v = m.Alloc(24);
    // Filled with other values first, so that the zeros can only come from the constructor.
    Vec(v) = {7, 7, 7};
    Call("vector.vectorVOID", {Imm(v)}, scimp_VOID);
    EXPECT_TRUE(is(v, 0, 0, 0));
    Call("vector.vector", {Imm(v), Dbl(1.5), Dbl(-2), Dbl(3)}, scimp_VOID);
    EXPECT_TRUE(is(v, 1.5, -2, 3));
    Call("vector.vectorCC", {Imm(out), Imm(v)}, scimp_VOID);
    EXPECT_TRUE(is(out, 1.5, -2, 3));
    EXPECT_EQ(Call("vector.operator=", {Imm(out), Imm(a)}).r0, out);
    EXPECT_TRUE(is(out, 1, 0, 0));
    EXPECT_TRUE(Call("vector.~vector", {Imm(out)}, scimp_VOID).ran);

    // Results by value come through the hidden address, which is also the result.
    struct Bin {
        const char* import;
        double x, y, z;
    } bins[] = {
        {"vector.operator+", 1, 1, 0},
        {"vector.operator-", 1, -1, 0},
        {"vector.operator*", 0, 0, 1},
    };
    // operator* is the cross product: with a = (1, 0, 0) and b = (0, 1, 0) it gives (0, 0, 1).
    for (const Bin& k : bins) {
        Vec(out) = {9, 9, 9};
        Result r = Call(k.import, {Imm(out), Imm(a), Imm(b)}, kKind1);
        EXPECT_EQ(r.r0, out) << k.import;
        EXPECT_TRUE(is(out, k.x, k.y, k.z)) << k.import;
        EXPECT_TRUE(is(a, 1, 0, 0));
    }
    uint32_t c = m.Vector(1, 2, 3);
    Call("vector.operator+=", {Imm(c), Imm(a)}, scimp_VOID);
    EXPECT_TRUE(is(c, 2, 2, 3));
    Call("vector.operator-=", {Imm(c), Imm(b)}, scimp_VOID);
    EXPECT_TRUE(is(c, 2, 1, 3));
    Vec(c) = {1, 0, 0};
    // c is operand and target at once. The new z is 1 * 1 - 0 * 0 and needs the old x, so storing
    // x before z is worked out would give 0.
    Call("vector.operator*=", {Imm(c), Imm(b)}, scimp_VOID);
    EXPECT_TRUE(is(c, 0, 0, 1));
    Call("vector.operator*=", {Imm(c), Imm(c)}, scimp_VOID); // with itself
    EXPECT_TRUE(is(c, 0, 0, 0));

    uint32_t lo = m.Vector(0, 0, 0), hi = m.Vector(1, 1, 1), mixed = m.Vector(1, 0, 1);
    struct Cmp {
        // An ordering holds only if it holds for each component: lo < mixed is false because both
        // have y = 0, while lo <= mixed is true.
        const char* import;
        uint32_t x, y, expected;
    } cmps[] = {
        {"vector.operator==", lo, lo, 1},    {"vector.operator==", lo, mixed, 0},
        {"vector.operator!=", lo, mixed, 1}, {"vector.operator!=", hi, hi, 0},
        {"vector.operator<", lo, hi, 1},     {"vector.operator<", lo, mixed, 0},
        {"vector.operator>", hi, lo, 1},     {"vector.operator>", mixed, lo, 0},
        {"vector.operator<=", lo, mixed, 1}, {"vector.operator<=", hi, mixed, 0},
        {"vector.operator>=", hi, mixed, 1}, {"vector.operator>=", mixed, hi, 0},
    };
    for (const Cmp& k : cmps)
        EXPECT_EQ(Call(k.import, {Imm(k.x), Imm(k.y)}).r0, k.expected) << k.import;

    uint32_t n = m.Vector(3, 0, 4);
    Result len = Call("vector.length", {Imm(n)}, scimp_FLOAT);
    EXPECT_EQ(len.d, 5.0);
    Call("vector.normalize", {Imm(n)}, scimp_VOID);
    // 3 / 5 has no exact binary form, so this comparison allows for rounding.
    EXPECT_DOUBLE_EQ(Vec(n).x, 0.6);
    EXPECT_EQ(Vec(n).y, 0.0);
    EXPECT_DOUBLE_EQ(Vec(n).z, 0.8);
    // A zero vector gets no special treatment: dividing 0 by a length of 0 gives NaN in each
    // component.
    Call("vector.normalize", {Imm(lo)}, scimp_VOID);
    EXPECT_TRUE(std::isnan(Vec(lo).x) && std::isnan(Vec(lo).y) && std::isnan(Vec(lo).z));

    // Script objects need no host alignment.
    uint32_t odd = m.Alloc(32) + 4;
    Call("vector.vector", {Imm(odd), Dbl(1), Dbl(2), Dbl(2)}, scimp_VOID);
    EXPECT_EQ(Call("vector.length", {Imm(odd)}, scimp_FLOAT).d, 3.0);
}

// Every member the header declares with c_import is bound, except the hash classes, whose use fails
// when an instance is created.
TEST_F(Stdlib, HeaderDeclarationsAreBound) {
    const char* header = scGet_Internal_Header("stdlib");
    ASSERT_EQ(header, scStdLib_Header);
    std::string text = header;
    EXPECT_EQ(text.rfind("#ifndef Plix_Internal_StdLib\n#include Instances\n", 0), 0u);
    // 36 is the length of the two closing lines with their newlines, 29 for the define and 7 for
    // the endif.
    EXPECT_EQ(text.substr(text.size() - 36), "#define Plix_Internal_StdLib\n#endif\n");

    std::string cls;
    int bound = 0, unbound = 0;
    size_t pos = 0;
    // Walks the header line by line and remembers the latest class or struct, because an import is
    // named class.member. It relies on the layout: types start in the first column, imported
    // members after one blank, and the last line ends in a newline.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.rfind("class ", 0) == 0 || line.rfind("struct ", 0) == 0) {
            size_t a = line.find(' ') + 1;
            cls = line.substr(a, line.find(' ', a) - a);
            continue;
        }
        if (line.rfind(" c_import", 0) != 0) continue;
        // The import name: the group after c_import, else the declarator before the parameters.
        std::string name;
        // Skips the blank and the word c_import, nine characters in all.
        std::string rest = line.substr(9);
        if (rest[0] == '(') {
            // The name itself may contain parentheses, so they are counted: (operator+=(char*))
            // has to give operator+=(char*).
            int depth = 0;
            size_t i = 0;
            for (; i < rest.size(); ++i) {
                if (rest[i] == '(') ++depth;
                if (rest[i] == ')' && --depth == 0) break;
            }
            name = rest.substr(1, i - 1);
        } else {
            // Without a group the name is the last word before the parameter list, less any * or &
            // of the return type that is written against it.
            std::string decl = rest.substr(0, rest.rfind('('));
            name = decl.substr(decl.find_last_of(' ') + 1);
            while (!name.empty() && (name[0] == '*' || name[0] == '&'))
                name.erase(0, 1);
        }
        std::string import = cls + "." + name;
        bool isBound = sciState().externals.count(import) != 0;
        if (cls.rfind("hash", 0) == 0) {
            EXPECT_FALSE(isBound) << import;
            ++unbound;
        } else {
            EXPECT_TRUE(isBound) << import;
            ++bound;
        }
    }
    // Fixed totals catch declarations that the loop above fails to recognise, which would
    // otherwise be skipped without notice. They have to be adjusted when the header gains or loses
    // an import.
    EXPECT_EQ(bound, 31 + 18);
    EXPECT_EQ(unbound, 20);
    EXPECT_TRUE(sciState().externals.count("vector.~vector"));

    Result r = Call("hashInt.add", {Imm(0), Imm(1), Imm(0)}, scimp_VOID);
    EXPECT_EQ(r.error, "Runtime error  in :Unresolved reference to `hashInt.add'");
}

// Built on the front-end fixture for its preprocessor helper, so the test registers the library
// itself and has no memory baseline.
class StdlibHeader : public FrontTest {};

// The header preprocesses cleanly and its guard makes a second include add nothing.
TEST_F(StdlibHeader, IncludesOnce) {
    scInit_Engine();
    scRegister_StdLib();
    std::string once = Pre("#include stdlib\n");
    ASSERT_NE(once[0], '!') << once;
    std::string twice = Pre("#include stdlib\n#include stdlib\n");
    auto count = [](const std::string& s, const std::string& what) {
        int n = 0;
        for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(twice, "class string"), 1);
    EXPECT_EQ(count(twice, "struct vector"), 1);
    EXPECT_EQ(count(twice, "scGet_Actual_Priority"), 1);
    // c_import has to expand to import(1), the dispatcher number that Call uses too, with the name
    // group behind it left whole.
    EXPECT_NE(once.find("import(1)(operator+=(char*)) void operator+=(char* x);"), std::string::npos) << once;
}
