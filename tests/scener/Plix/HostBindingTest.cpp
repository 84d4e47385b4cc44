/*
 * Runs small hand-assembled script bodies that call host functions and touch host variables, and
 * checks what crosses the border in each direction. The fixture registers host symbols by name; a
 * body imports a name to get a slot, pushes its argument words and calls the slot, and the test
 * then reads r0, the data area or the error text. Argument words are turned into C++ values by the
 * binding, and results come back in r0, as doubles, or through a hidden address. Engine objects
 * travel as proxy addresses, whose class descriptors decide which parameter types they fit.
 */
#include "HostBinding.h"
#include "LogCapture.h"
#include "Random.h"
#include "Runtime.h"
#include "ScriptMemory.h"
#include "Vector.h"
#include "support/PlixTestRun.h"

#include <cmath>

using namespace plixasm;

// Engine-object stand-ins with proxies.
struct BindLink {
    virtual ~BindLink() = default;
    int id = 0;
    int Id() { return id; }
};
struct BindObject : BindLink {
    int extra = 3;
};
struct BindOther {
    virtual ~BindOther() = default;
};

// A descriptor holds the type's name, its base descriptor and the conversion to that base; a type
// without a base has null for both. The static inside Class() gives each type a single descriptor
// address for the whole run.
template <> struct scProxyTraits<BindLink> {
    static const scProxyClass* Class() {
        static const scProxyClass c{"LINK", nullptr, nullptr};
        return &c;
    }
};
template <> struct scProxyTraits<BindObject> {
    static const scProxyClass* Class() {
        // The base descriptor and the upcast belong together: they let a proxy made for a
        // BindObject satisfy a BindLink parameter, with the pointer converted on the way.
        static const scProxyClass c{"OBJECT", scProxyTraits<BindLink>::Class(),
                                    &scProxyUpcast<BindObject, BindLink>};
        return &c;
    }
};
template <> struct scProxyTraits<BindOther> {
    static const scProxyClass* Class() {
        static const scProxyClass c{"OTHER", nullptr, nullptr};
        return &c;
    }
};

namespace {

// Counts the calls that really reach Deref, so a test can tell a refused argument from a call that
// returned something odd.
int g_calls = 0;

int Add(int a, int b) {
    return a + b;
}
// Each parameter adds to a different part of the sum, so a wrongly decoded word shows in the
// result: 5, true, 0.5 and 0.25 give 5 + 1000 + 5 + 25 = 1035.
int Mix(int a, bool b, float f, double d) {
    return a + (b ? 1000 : 0) + int(f * 10) + int(d * 100);
}
float Half(float f) {
    return f / 2;
}
double Twice(double d) {
    return d * 2;
}
bool IsPositive(int v) {
    return v > 0;
}
float SumVec(vec3_t v) {
    return v.x + v.y + v.z;
}
// Takes the vector by reference, so the binding must hand over the script's own memory and not a
// decoded copy.
void ScaleVec(vec3_t& v, float s) {
    v *= s;
}
int Deref(int* p) {
    ++g_calls;
    return p ? *p : -1;
}
// Has no null check of its own: strlen needs a real text, so a null word must already have become
// an empty one before the call. IsNullText shows the other choice, where scText keeps the null.
int TextLen(const char* s) {
    return int(std::strlen(s));
}
int IsNullText(scText t) {
    return t.text == nullptr;
}
int LinkId(BindLink* l) {
    return l ? l->id : -1;
}
// A free function with the object as its first parameter; it is registered with
// scAdd_Member_Symbol like a true member function and called with the same member flag.
int CFirst(BindLink* self, int k) {
    return self ? self->id * k : -1;
}
BindLink* g_found = nullptr;
BindLink* FindLink() {
    return g_found;
}
vec3_t MakeVec(float x) {
    return vec3_t(x, x + 1, x + 2);
}
// Four bytes, so the whole structure fits one result word. MakeSmall(5) gives a = 5 and b = 6,
// which read as one little-endian word is 0x00060005.
struct Small4 {
    int16_t a, b;
};
Small4 MakeSmall(int v) {
    return {int16_t(v), int16_t(v + 1)};
}
// Eight bytes, thus two result words; MakePair uses opposite signs so that swapped or lost halves
// are noticed.
struct Pair8 {
    int32_t a, b;
};
Pair8 MakePair(int v) {
    return {v, -v};
}
// One and Two differ only in their result, which tells a caller which of two registrations was
// bound.
int One() {
    return 1;
}
int Two() {
    return 2;
}

// Pushes the arguments (first argument on top) and calls the slot; returns the argument bytes.
uint32_t HostCall(Asm& a, uint32_t slot, std::vector<Opnd> args, uint32_t flags) {
    uint32_t bytes = 0;
    // The arguments are pushed from last to first because the stack grows downwards; the first one
    // then lies on top at the lowest address, and the words can be read upwards in parameter
    // order.
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        if (it->wide) {
            // A wide operand takes two words, so it counts 8 bytes. For {Imm, Imm, Imm, Dbl} the
            // total is 4 + 4 + 4 + 8 = 20.
            a.Op1(scop_DPUSH, *it);
            bytes += 8;
        } else {
            a.Push(*it);
            bytes += 4;
        }
    }
    // Byte count and flags share one operand, so the flags must use only bits above any byte count
    // passed here.
    a.Callex(slot, bytes | flags);
    return bytes;
}

// Immediates are plain 32-bit words, so a float argument has to be given by its bit pattern;
// Imm(1) would be the integer 1 and not 1.0f.
uint32_t F(float f) {
    return std::bit_cast<uint32_t>(f);
}

class HostBinding : public testing::Test {
  protected:
    // Runs once for each suite built on this fixture, so the names are registered again for
    // BindArgs. Repeating is harmless because a later registration replaces an earlier one. It has
    // to happen before a body is created, since imports are resolved at creation.
    static void SetUpTestSuite() {
        scAdd_External_Symbol("bind_add", &Add);
        scAdd_External_Symbol("bind_mix", &Mix);
        scAdd_External_Symbol("bind_half", &Half);
        scAdd_External_Symbol("bind_twice", &Twice);
        scAdd_External_Symbol("bind_positive", &IsPositive);
        scAdd_External_Symbol("bind_sumvec", &SumVec);
        scAdd_External_Symbol("bind_scalevec", &ScaleVec);
        scAdd_External_Symbol("bind_deref", &Deref);
        scAdd_External_Symbol("bind_textlen", &TextLen);
        scAdd_External_Symbol("bind_isnull", &IsNullText);
        scAdd_External_Symbol("bind_linkid", &LinkId);
        scAdd_External_Symbol("bind_find", &FindLink);
        scAdd_External_Symbol("bind_makevec", &MakeVec);
        scAdd_External_Symbol("bind_makesmall", &MakeSmall);
        scAdd_External_Symbol("bind_makepair", &MakePair);
        scAdd_Member_Symbol("BindLink.Id", &BindLink::Id);
        scAdd_Member_Symbol("bind_cfirst", &CFirst);
        scAdd_Member_Symbol("vec3_t.Assign", &vec3_t::Assign);
        scAdd_Member_Symbol("vec3_t.Len", &vec3_t::Len);
        scRegister_C_Runtime();
    }
};

// One function that calls a host function and reads and writes a host variable.
TEST_F(HostBinding, HostFunctionAndHostVariable) {
    // The script reaches the variable through a 32-bit address, so the cell is allocated with
    // scNew_Host and is not a local of the test.
    int* cell = scNew_Host<int>();
    ASSERT_TRUE(cell);
    *cell = 40;
    scAdd_External_Symbol("bind_cell", cell);
    Body b([](Asm& a, Image& i) {
        // The second argument of AddImport is the parameter byte count, 8 for two ints; -1 on the
        // next import marks a variable.
        uint32_t add = i.AddImport("bind_add", 8);
        uint32_t var = i.AddImport("bind_cell", -1);
        a.Mov(Reg(2), Import(var)); // the variable's address
        // The first argument is read through r2, giving 40 + 2 = 42. The store that follows goes
        // through r2 again, so it also relies on the call leaving r2 alone, and it does not
        // disturb the 42 in r0.
        HostCall(a, add, {MemR(2), Imm(2)}, 0);
        a.Mov(MemR(2), Imm(7));
    });
    ASSERT_TRUE(b.Create()) << Msg();
    EXPECT_EQ(b.Call(), 42);
    EXPECT_EQ(scErrorNo, 0);
    EXPECT_EQ(*cell, 7);
}

// One call with its expected r0. The name also becomes part of the test's name, so it must be
// unique in the table and made of letters and digits.
struct ArgCase {
    const char* name;
    std::function<void(Asm&, Image&)> build;
    // Compared as an unsigned word, which is why an expected -1 is written uint32_t(-1) and a
    // float result as its bits.
    uint32_t r0;
};
// Test listings show the case's name, not its bytes.
void PrintTo(const ArgCase& c, std::ostream* os) {
    *os << c.name;
}

class BindArgs : public HostBinding, public testing::WithParamInterface<ArgCase> {};

TEST_P(BindArgs, Decode) {
    Body b(GetParam().build);
    ASSERT_TRUE(b.Create()) << Msg();
    EXPECT_EQ(uint32_t(b.Call()), GetParam().r0) << Msg();
    EXPECT_EQ(scErrorNo, 0) << Msg();
}

// In the cases that pass fewer words than Mix has parameters, the rest must decode as zero: with
// only 5 pushed, b, f and d add nothing and the result is 5.
const ArgCase kArgCases[] = {
    {"IntBoolFloatDouble",
     [](Asm& a, Image& i) {
         // The bool is passed as 2 on purpose: a word other than zero must count as true, so Mix
         // adds its 1000.
         HostCall(a, i.AddImport("bind_mix"), {Imm(5), Imm(2), Imm(F(0.5f)), Dbl(0.25)}, 0);
     },
     5 + 1000 + 5 + 25},
    {"BoolZero",
     [](Asm& a, Image& i) {
         HostCall(a, i.AddImport("bind_mix"), {Imm(5), Imm(0), Imm(0), Dbl(0)}, 0);
     },
     5},
    {"MissingWordsReadZero", [](Asm& a, Image& i) { HostCall(a, i.AddImport("bind_mix"), {Imm(5)}, 0); }, 5},
    {"BoolResultIsZeroOrOne",
     [](Asm& a, Image& i) { HostCall(a, i.AddImport("bind_positive"), {Imm(77)}, 0); }, 1},
    {"Vec3ByValueTakesThreeWords",
     [](Asm& a, Image& i) {
         // A vec3_t by value has no address on the stack; its three floats are pushed as three
         // separate words, x on top.
         HostCall(a, i.AddImport("bind_sumvec"), {Imm(F(1)), Imm(F(2)), Imm(F(3.5f))}, 0);
         // The call has no scimp_FLOAT flag, so the sum 6.5 arrives in r0 as float bits. It is
         // widened to a double first and then converted to the integer 6.
         a.Op2(scop_FDBL, Reg(2), Reg(0));
         a.Op2(scop_DINT, Reg(0), Reg(2));
     },
     6},
    {"ReferenceWritesBack",
     [](Asm& a, Image& i) {
         a.Mov(Data(8), Imm(F(1)));
         a.Mov(Data(12), Imm(F(2)));
         a.Mov(Data(16), Imm(F(3)));
         // The data register holds the base address of the globals, so adding 8 makes a pointer to
         // the vector stored at data offsets 8, 12 and 16.
         a.Mov(Reg(2), Reg(screg_DATA));
         a.Op2(scop_ADD, Reg(2), Imm(8));
         HostCall(a, i.AddImport("bind_scalevec"), {Reg(2), Imm(F(2))}, scimp_VOID);
         // Reads z back from the globals after the call: 3 * 2 = 6 can only appear there if
         // ScaleVec worked on the script's memory.
         a.Mov(Reg(0), Data(16));
     },
     F(6)},
    {"PointerToData",
     [](Asm& a, Image& i) {
         a.Mov(Data(8), Imm(99));
         a.Mov(Reg(2), Reg(screg_DATA));
         a.Op2(scop_ADD, Reg(2), Imm(8));
         HostCall(a, i.AddImport("bind_deref"), {Reg(2)}, 0);
     },
     99},
    {"NullPointer", [](Asm& a, Image& i) { HostCall(a, i.AddImport("bind_deref"), {Imm(0)}, 0); },
     uint32_t(-1)},
    {"Text",
     [](Asm& a, Image& i) {
         i.consts = {'a', 'b', 'c', 0};
         a.Op1(scop_PUSHADR, Const(0));
         a.Callex(i.AddImport("bind_textlen"), 4);
     },
     3},
    {"NullTextReadsEmpty", [](Asm& a, Image& i) { HostCall(a, i.AddImport("bind_textlen"), {Imm(0)}, 0); },
     0},
    {"NullTextKeptForScText", [](Asm& a, Image& i) { HostCall(a, i.AddImport("bind_isnull"), {Imm(0)}, 0); },
     1},
    {"VoidLeavesR0",
     [](Asm& a, Image& i) {
         // Add returns 3, but scimp_VOID tells the dispatcher to drop the result, so the 11 put in
         // r0 beforehand must survive.
         a.Mov(Reg(0), Imm(11));
         HostCall(a, i.AddImport("bind_add"), {Imm(1), Imm(2)}, scimp_VOID);
     },
     11},
    {"Vec3Members",
     [](Asm& a, Image& i) {
         a.Mov(Reg(2), Reg(screg_DATA));
         a.Op2(scop_ADD, Reg(2), Imm(8));
         // The object's address is the first word, ahead of the declared parameters. Assign stores
         // (3, 0, 4), whose length is 5.
         HostCall(a, i.AddImport("vec3_t.Assign"), {Reg(2), Imm(F(3)), Imm(F(0)), Imm(F(4))},
                  scimp_MEMBER | scimp_VOID);
         // With scimp_FLOAT the result is already a double in r0, so DINT can be applied directly,
         // without the FDBL step of the by-value case.
         HostCall(a, i.AddImport("vec3_t.Len"), {Reg(2)}, scimp_MEMBER | scimp_FLOAT);
         a.Op2(scop_DINT, Reg(0), Reg(0));
     },
     5},
    {"Rand",
     [](Asm& a, Image& i) {
         uint32_t srand = i.AddImport("srand");
         uint32_t rand = i.AddImport("rand");
         // Seeding makes the sequence repeatable; the first two numbers, 41 and 18467, are
         // overwritten in r0 and the third, 6334, is what remains.
         HostCall(a, srand, {Imm(1)}, scimp_VOID);
         a.Callex(rand, 0);
         a.Callex(rand, 0);
         a.Callex(rand, 0);
     },
     6334},
};

INSTANTIATE_TEST_SUITE_P(Bind, BindArgs, testing::ValuesIn(kArgCases),
                         [](const testing::TestParamInfo<ArgCase>& i) { return std::string(i.param.name); });

// With scimp_FLOAT a host function returning float and one returning double look the same to the
// script: both leave a double. The expected values are exactly representable, so plain equality is
// enough.
TEST_F(HostBinding, FloatingResultsAreStoredAsDoubles) {
    struct Case {
        const char* import;
        Opnd arg;
        double expected;
    } cases[] = {
        {"bind_half", Imm(F(3)), 1.5}, {"bind_twice", Dbl(1.25), 2.5}, {"sin", Dbl(0), 0}, {"cos", Dbl(0), 1},
        {"sinf", Imm(F(0)), 0},        {"cosf", Imm(F(0)), 1},
    };
    for (const Case& c : cases) {
        Body b([&](Asm& a, Image& i) { HostCall(a, i.AddImport(c.import), {c.arg}, scimp_FLOAT); });
        ASSERT_TRUE(b.Create()) << Msg();
        b.Call();
        EXPECT_EQ(b.Double(), c.expected) << c.import;
    }
}

// The address for the result is pushed last, as if it were a first parameter, and counts in the
// bytes: 4 for it and 4 for the int make 8. The kind number above scimp_KIND_SHIFT says how the
// structure is returned.
TEST_F(HostBinding, StructureResultsThroughTheHiddenAddress) {
    // Kind 1: 12 bytes written by the binding, r0 = the hidden address.
    Body k1([](Asm& a, Image& i) {
        a.Push(Imm(F(1)));
        a.Op1(scop_PUSHADR, Data(8));
        a.Callex(i.AddImport("bind_makevec"), 8 | 1u << scimp_KIND_SHIFT);
    });
    ASSERT_TRUE(k1.Create());
    uint32_t r = uint32_t(k1.Call());
    EXPECT_EQ(r, k1.R()[screg_DATA] + 8);
    vec3_t v;
    std::memcpy(&v, scspaceAt(r), 12);
    EXPECT_EQ(v.x, 1);
    EXPECT_EQ(v.z, 3);
    // Kind 4: a 4-byte structure stored by the dispatcher.
    Body k4([](Asm& a, Image& i) {
        a.Push(Imm(5));
        a.Op1(scop_PUSHADR, Data(8));
        a.Callex(i.AddImport("bind_makesmall"), 8 | 4u << scimp_KIND_SHIFT);
        a.Mov(Reg(0), Data(8));
    });
    ASSERT_TRUE(k4.Create());
    EXPECT_EQ(uint32_t(k4.Call()), 0x00060005u);
    // Kind 5: 8 bytes, the high word at +4.
    Body k5([](Asm& a, Image& i) {
        a.Push(Imm(9));
        a.Op1(scop_PUSHADR, Data(8));
        a.Callex(i.AddImport("bind_makepair"), 8 | 5u << scimp_KIND_SHIFT);
        a.Mov(Reg(0), Data(8));
        a.Op2(scop_ADD, Reg(0), Data(12));
        // Checks both words with one number: (9 + -9) * 100 + 9 = 9. If the word at +4 were
        // anything but -9, the factor 100 would push the result far off.
        a.Op2(scop_MUL, Reg(0), Imm(100));
        a.Op2(scop_ADD, Reg(0), Data(8));
    });
    ASSERT_TRUE(k5.Create());
    EXPECT_EQ(k5.Call(), 9);
}

TEST_F(HostBinding, EngineObjectsThroughProxies) {
    BindObject object;
    object.id = 21;
    BindOther other;
    uint32_t proxy = scproxyCreate(&object, scProxyTraits<BindObject>::Class());
    uint32_t otherProxy = scproxyCreate(&other, scProxyTraits<BindOther>::Class());
    ASSERT_GE(proxy, scspace_FIRST);
    // The lookup is made with the base pointer and still finds the proxy that was created from the
    // derived object.
    EXPECT_EQ(scproxyFind(static_cast<BindLink*>(&object)), proxy);
    EXPECT_EQ(scproxyGet(proxy, scProxyTraits<BindLink>::Class()), static_cast<BindLink*>(&object));
    EXPECT_EQ(scproxyGet(proxy, scProxyTraits<BindOther>::Class()), nullptr);

    // Builds a fresh body for each call, with the proxy address as an immediate first word. For
    // bind_find, which has no parameters, that word is simply surplus.
    auto run = [](uint32_t p, const char* import, uint32_t flags, std::vector<Opnd> extra = {}) {
        Body b([&](Asm& a, Image& i) {
            std::vector<Opnd> args{Imm(p)};
            args.insert(args.end(), extra.begin(), extra.end());
            HostCall(a, i.AddImport(import), args, flags);
        });
        EXPECT_TRUE(b.Create());
        return b.Call();
    };
    EXPECT_EQ(run(proxy, "bind_linkid", 0), 21);            // a derived object for a base parameter
    EXPECT_EQ(run(otherProxy, "bind_linkid", 0), -1);       // another type reads null
    EXPECT_EQ(run(proxy, "BindLink.Id", scimp_MEMBER), 21); // member function on the proxy
    EXPECT_EQ(run(proxy, "bind_cfirst", 1u << 28 | scimp_MEMBER, {Imm(2)}), 42); // c_import: object first
    g_found = &object;
    EXPECT_EQ(uint32_t(run(0, "bind_find", 0)), proxy); // object results are proxies

    // From here the proxy address is stale. As an ordinary parameter it reads as null, so LinkId
    // gives -1; as the object of a member call it is logged and the call yields 0 without a
    // runtime error.
    scproxyDestroy(proxy);
    EXPECT_EQ(scproxyGet(proxy, nullptr), nullptr);
    EXPECT_EQ(run(proxy, "bind_linkid", 0), -1);
    LogCapture log;
    EXPECT_EQ(run(proxy, "BindLink.Id", scimp_MEMBER), 0);
    EXPECT_EQ(scErrorNo, 0);
    EXPECT_TRUE(log.Has("Plix: `BindLink.Id' called on a null or dead object"));
    EXPECT_EQ(uint32_t(run(0, "bind_find", 0)), 0u); // a dead object has no proxy
    // The freed address is not handed out again soon.
    uint32_t next = scproxyCreate(&object, scProxyTraits<BindObject>::Class());
    EXPECT_NE(next, proxy);
    // The proxies refer to locals of this test, so they are destroyed while those objects still
    // exist.
    scproxyDestroy(next);
    scproxyDestroy(otherProxy);
}

// Tries an address below the script space and one near the top of the 32-bit range. The run must
// stop before the host function is entered, so neither Deref's count nor the 5 that would follow
// in r0 may show up.
TEST_F(HostBinding, PointerOutsideTheSpaceEndsTheRun) {
    g_calls = 0;
    for (uint32_t bad : {100u, 0xFFFFFFF0u}) {
        Body b([bad](Asm& a, Image& i) {
            HostCall(a, i.AddImport("bind_deref"), {Imm(bad)}, 0);
            a.Mov(Reg(0), Imm(5));
        });
        ASSERT_TRUE(b.Create());
        scErrorNo = 0;
        EXPECT_EQ(b.Call(), 0);
        EXPECT_EQ(scErrorNo, 101);
        EXPECT_EQ(Msg(), "Runtime error  in `Test':invalid memory access at " + std::to_string(bad));
    }
    EXPECT_EQ(g_calls, 0);
}

// Both registrations come before Create, where the import is resolved; the value seen is that of
// the later one, 2.
TEST_F(HostBinding, LaterRegistrationWins) {
    scAdd_External_Symbol("bind_pick", &One);
    scAdd_External_Symbol("bind_pick", &Two);
    Body b([](Asm& a, Image& i) { a.Callex(i.AddImport("bind_pick"), 0); });
    ASSERT_TRUE(b.Create());
    EXPECT_EQ(b.Call(), 2);
}

TEST_F(HostBinding, ScriptObjectMemberCallsItsInstance) {
    Body target([](Asm& a, Image& i) {
        a.Mov(Reg(0), Imm(0));
        a.Ret();
        // The export begins after the body's first return, so the main part never falls into it.
        // Its 4 parameter bytes are the single int read at Frame(8).
        i.AddExport("plus", int32_t(a.Pos()), 4);
        a.Enter();
        a.Mov(Reg(0), Frame(8));
        a.Op2(scop_ADD, Reg(0), Imm(100));
        a.Packed(scop_LEAVE);
    });
    ASSERT_TRUE(target.Create());
    // The object at data 8: word 1 the instance handle, word 3 (offset 12) the member's handle.
    Body caller([](Asm& a, Image&) {
        a.Push(Imm(5));
        a.Op1(scop_PUSHADR, Data(8));
        // For a script object the first operand is the byte offset of the member inside the object
        // and not an import slot. The 8 bytes are the object's address and the 5, and the target
        // adds 100 to make 105.
        a.Callex(12, 8 | scimp_SCRIPT);
    });
    ASSERT_TRUE(caller.Create());
    uint32_t words[2] = {scGet_Instance_Handle(target.instance),
                         uint32_t(scGet_Symbol(target.instance, "plus"))};
    // The globals start 1024 bytes into the instance's memory. The object lies at data offset 8,
    // so its word 1 is at 12 and its word 3 at 20.
    std::memcpy(caller.instance->memory + 1024 + 12, &words[0], 4);
    std::memcpy(caller.instance->memory + 1024 + 20, &words[1], 4);
    EXPECT_EQ(caller.Call(), 105);
    EXPECT_EQ(scErrorNo, 0) << Msg();
    // A freed target fails the caller's run.
    scFree_Instance(target.instance);
    // Cleared so that Body no longer refers to the instance just freed; the caller still holds the
    // old handle, which must no longer resolve.
    target.instance = nullptr;
    EXPECT_EQ(caller.Call(), 0);
    EXPECT_EQ(Msg(), "Runtime error  in `Test':Invalid instance!");
}

TEST_F(HostBinding, SprintfFormatsFromTheWordBlock) {
    const char format[] = "%d|%s|%5.2f|%x|%%|%n|%c|%s";
    Body b([&](Asm& a, Image& i) {
        i.consts.assign(format, format + sizeof(format));
        uint32_t ab = uint32_t(i.consts.size());
        // The second text is placed right behind the format's terminating zero, and ab remembers
        // its offset in the constants.
        i.consts.insert(i.consts.end(), {'a', 'b', 0});
        uint32_t slot = i.AddImport("sprintf");
        a.Push(Imm(0));   // %s of null
        a.Push(Imm('Z')); // %c
        a.Push(Imm(255));
        a.Op1(scop_DPUSH, Dbl(3.14159));
        a.Op1(scop_PUSHADR, Const(ab));
        a.Push(Imm(42));
        a.Op1(scop_PUSHADR, Const(0));
        a.Op1(scop_PUSHADR, Data(8));
        // Seven single words and one double: 7 * 4 + 8 = 36 bytes, counting the buffer and the
        // format. No word is pushed for %n, which must print nothing and consume nothing, or %c
        // would miss its 'Z'.
        a.Callex(slot, 36);
    });
    ASSERT_TRUE(b.Create());
    EXPECT_EQ(b.Call(), 20);
    EXPECT_STREQ(reinterpret_cast<const char*>(b.instance->memory + 1024 + 8), "42|ab| 3.14|ff|%||Z|");
}

// The destination is a block of 8 bytes, so 7 characters and the zero fit. The returned 7 is the
// number of characters stored and not the length the full text would have had.
TEST_F(HostBinding, SprintfStopsAtTheEndOfTheBlock) {
    char* buffer = reinterpret_cast<char*>(scNew_Host<uint64_t>());
    std::memset(buffer, 'x', 8);
    scAdd_External_Symbol("bind_buffer", reinterpret_cast<uint64_t*>(buffer));
    const char text[] = "a long text that does not fit";
    Body b([&](Asm& a, Image& i) {
        i.consts.assign(text, text + sizeof(text));
        uint32_t slot = i.AddImport("sprintf");
        uint32_t buf = i.AddImport("bind_buffer", -1);
        a.Op1(scop_PUSHADR, Const(0));
        // Import(buf) is the variable's address itself, so a plain push is right here where the
        // constant text needs PUSHADR.
        a.Push(Import(buf));
        a.Callex(slot, 8);
    });
    ASSERT_TRUE(b.Create());
    EXPECT_EQ(b.Call(), 7);
    EXPECT_EQ(std::string(buffer), "a long ");
}

// Seeding again with the same number must restart the sequence from its first value.
TEST(Random, ClassicSequenceAndSeed) {
    RandomSeed(1);
    EXPECT_EQ(RandomNext(), 41);
    EXPECT_EQ(RandomNext(), 18467);
    EXPECT_EQ(RandomNext(), 6334);
    RandomSeed(1);
    EXPECT_EQ(RandomNext(), 41);
}

} // namespace
