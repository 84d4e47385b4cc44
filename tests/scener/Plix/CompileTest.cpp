// Whole programs compiled with scCompile_Text: image layout, the initialisation routine,
// statements, initialisers, function definitions and their errors.
#include "support/PlixProgram.h"

#include "Vcpucode.h"

#include "HostBinding.h"

#include <cstring>

namespace {

// The host functions below are registered as plain function pointers and cannot carry state, so
// they report through these globals. A test that reads them sets them to zero first.
int g_probeSum = 0;
int g_dispatched = 0;

void ProbeCount(int n) {
    g_probeSum += n;
}
int ProbeAdd(int a, int b) {
    return a + b;
}
// Counts the call and then forwards the five arguments unchanged, so the native function still
// runs and its result still reaches the program.
void CountingDispatcher(uint32_t result, uint32_t function, uint32_t args, int32_t bytes, uint32_t word) {
    ++g_dispatched;
    scDispatch_Native(result, function, args, bytes, word);
}

class CompileTest : public PlixProgram {};

// With no source text, each offset in the header can be worked out by hand. The sections start at
// 72 and take 20 + 20 + 4 bytes, which puts the exports at 116; their end takes 4 bytes and the
// imports' end 1, so the code lies at 121. Four bytes of code and eight of init records lead to
// 133, where the empty constants begin and the image ends.
TEST_F(CompileTest, EmptyProgramIsALoneRetAndEmptyTables) {
    ASSERT_TRUE(Compile(""));
    const scScriptHeader& h = script->header;
    EXPECT_EQ(std::memcmp(h.magic, "Plix", 4), 0);
    EXPECT_EQ(std::memcmp(h.eoh, "EOH!", 4), 0);
    EXPECT_EQ(h.version, 94);
    EXPECT_EQ(h.sections, 72);
    EXPECT_EQ(h.exports, 116); // TITL "Untitled" 8+12, AUTH "Anonymous" 8+12, END!
    EXPECT_EQ(h.imports, 120);
    EXPECT_EQ(h.code, 121);
    EXPECT_EQ(h.code_size, 4);
    EXPECT_EQ(h.inits, 125);
    EXPECT_EQ(h.consts, 133);
    EXPECT_EQ(h.size, 133);
    EXPECT_EQ(h.data_size, 0);
    // Both routines share the four code bytes: initialisation is the lone RET at 0, and clean-up
    // is the ENTER, LEAVE, RET that starts at 1.
    EXPECT_EQ(h.init_code, 0);
    EXPECT_EQ(h.exit_code, 1);
    EXPECT_EQ(Code(), (std::vector<uint8_t>{scop_RET, scop_ENTER, scop_LEAVE, scop_RET}));
    EXPECT_EQ(Inits(), std::vector<uint8_t>(8, 0));
    // The offset found is that of the section's content, 8 bytes past the section's start at 72,
    // after its tag and length.
    EXPECT_EQ(scFind_Section(script, "TITL"), 80);
    EXPECT_STREQ(scGet_Title(script), "Untitled");
}

TEST_F(CompileTest, TitleCarriesOverAndIsPaddedToWords) {
    ASSERT_TRUE(Compile("#title \"Abcd\"\n"));
    int at = scFind_Section(script, "TITL");
    int32_t length;
    // The length word sits just before the content and counts the padding: "Abcd" with its
    // terminator is 5 bytes, rounded up to 8. Image offsets need not be multiples of 4, hence
    // memcpy rather than a cast.
    std::memcpy(&length, reinterpret_cast<const uint8_t*>(script) + at - 4, 4);
    EXPECT_EQ(length, 8);
    EXPECT_STREQ(scGet_Title(script), "Abcd");
    // A source without #title does not reset the title; the one set by the previous compile stays
    // in force.
    ASSERT_TRUE(Compile("int x;"));
    EXPECT_STREQ(scGet_Title(script), "Abcd");
}

TEST_F(CompileTest, FunctionsAreSkippedByTheInitialisationRoutine) {
    ASSERT_TRUE(Load("int f() { return 3; }\nexport f;"));
    std::vector<uint8_t> code = Code();
    ASSERT_GE(code.size(), 8u);
    EXPECT_EQ(code[0], scop_ENTER);
    // The skip jump at 4 became LEAVE RET; the function follows the jump's 8 bytes.
    EXPECT_EQ(code[4], scop_LEAVE);
    EXPECT_EQ(code[5], scop_RET);
    int32_t address;
    // An export record is the name padded to a multiple of 4, then a value word and a parameter
    // word. "f" and its terminator fill 4 bytes, so the value is at +4. It is 12 here: 4 bytes for
    // ENTER and 8 for the former jump come before the function.
    std::memcpy(&address, reinterpret_cast<const uint8_t*>(script) + script->header.exports + 4, 4);
    EXPECT_EQ(address, 12);
    EXPECT_EQ(Int("f"), 3);
}

// Constructor calls for globals are interleaved with function bodies, so the initialisation
// routine has to jump over f and h and still reach the code after them. Both g and k count
// themselves in made, so a result of 2 shows that the last piece, behind h, ran too.
TEST_F(CompileTest, TopLevelCodeAfterTheLastFunctionEndsTheRoutine) {
    ASSERT_TRUE(Load(R"(
        int made;
        struct C { int v; C(int a) { v = a; made = made + 1; } };
        int f() { return made; }
        C g = 7;
        int h() { return g.v; }
        C k = 8;
        export f; export h;
    )"));
    EXPECT_EQ(Int("f"), 2);
    EXPECT_EQ(Int("h"), 7);
}

TEST_F(CompileTest, ExportsComeMostRecentFirst) {
    ASSERT_TRUE(Compile("int a() { return 1; }\nint b = 4;\nexport a; export b;"));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(script);
    const char* first = reinterpret_cast<const char*>(bytes + script->header.exports);
    EXPECT_STREQ(first, "b");
    int32_t value, params;
    std::memcpy(&value, bytes + script->header.exports + 4, 4);
    std::memcpy(&params, bytes + script->header.exports + 8, 4);
    EXPECT_EQ(value, 4); // the first global's data offset
    // A parameter word of -1 marks a variable; for a function the word holds the byte size of its
    // parameters.
    EXPECT_EQ(params, -1);
    // The first record is 12 bytes long, 4 for the padded name and two words, so the next one
    // starts here.
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + script->header.exports + 12), "a");
}

// A plain record is a data offset, a byte size and the bytes themselves; two zero words end the
// table. Offsets start at 4, so a zero offset cannot be mistaken for a global. A global without an
// initialiser gets no record: in "int a; int b = a;" the table opens with b at 8.
TEST_F(CompileTest, GlobalRecords) {
    struct Case {
        const char* source;
        std::vector<int32_t> words; // the records as words (bytes padded to words), end words included
    };
    // In the third case a negative second word stands where a size would be and marks a special
    // record, which follows the plain one for the same global. The double 1.0 is stored low word
    // first, giving 0 and then 0x3ff00000. In the structure, the char's byte is followed by three
    // bytes of padding before i.
    const Case cases[] = {
        {"int x = 5;", {4, 4, 5, 0, 0}},
        {"char s[8] = \"abc\";", {4, 8, 0x00636261, 0, 0, 0}},
        {"int a; int b = a;", {8, 4, 0, 8, -3, 4, 4, 0, 0}},
        {"int a[2] = {1, 2,};", {4, 8, 1, 2, 0, 0}},
        {"struct P { char c; int i; }; P p = {1, 2};", {4, 8, 1, 2, 0, 0}},
        {"double d = 1;", {4, 8, 0, 0x3ff00000, 0, 0}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Compile(c.source)) << c.source << ": " << scErrorMsg;
        std::vector<uint8_t> inits = Inits();
        std::vector<int32_t> words;
        for (size_t at = 0; at + 4 <= inits.size(); at += 4)
            words.push_back(WordAt(inits, at));
        EXPECT_EQ(words, c.words) << c.source;
        // The size matches that of an empty program, so these initialisers are carried out from
        // the records and add no instructions.
        EXPECT_EQ(script->header.code_size, 4) << c.source; // no code
    }
}

// The pointer gets two records. The first, 12 bytes long, reserves its 4 bytes at data offset 4;
// the second, at byte 12, names the same offset and a kind code that turns the stored value into
// an address among the constants. The program then reads 'e' through it.
TEST_F(CompileTest, PointerToStringIsFixedUpToTheConstants) {
    ASSERT_TRUE(Load("char* p = \"hey\";\nint f() { return p[1]; }\nexport f;"));
    std::vector<uint8_t> inits = Inits();
    EXPECT_EQ(WordAt(inits, 0), 4);
    EXPECT_EQ(WordAt(inits, 4), 4);
    EXPECT_EQ(WordAt(inits, 12), 4);
    EXPECT_EQ(WordAt(inits, 16), scinit_CONST_POINTER);
    EXPECT_EQ(Int("f"), 'e');
}

// Each source has to fail with the given error number and leave no script behind. A null message
// or a line of -1 means that this part of the outcome is not compared.
TEST_F(CompileTest, Errors) {
    struct Case {
        const char* source;
        int number;
        const char* message;
        int line;
    };
    // Some rows pin down rules that differ from C: an array initialiser has to fill the array, so
    // two values for three elements stop at the brace; break is refused inside an if within a
    // switch; and default has to come last. The two declarations of q clash because case labels do
    // not open a scope of their own.
    const Case cases[] = {
        {"int f();\nint g() { return f(); }\n", 2, "Function `f' declared and not defined!", -1},
        {"int a[3] = {1, 2};", 1, "Parse error at }", 1},
        {"int x;\nint y = &x;", 2, "Illegal initializer", 2},
        {"char s[3] = \"abcd\";", 255, nullptr, 1},
        {"int f() { return 1; }\nint f() { return 2; }", 2, "Symbol `f' already defined", 2},
        {"int x; int x;", 2, "Symbol `x' already defined", 1},
        {"static int x;", 2, "Global symbol `x' declared as static", 1},
        {"int f() {\n int a;\n int a;\n}", 2, "Symbol `a' already defined", 3},
        {"}", 1, "`}' without `{'", 1},
        {"int f() {", 1, "Parse error at  end of file", -1},
        {"int f() { if 1) return 1; }", 1, "`1' instead of `(' required after if", 1},
        {"int f() { do return 1; for; }", 1, "while expected instead of 'for'", 1},
        {"return 1;", 1, "Parse error at return", 1},
        {"export g;", 2, "Unable to export g!", -1},
        {"export S.f;", 2, "Structure S does not exist!", -1},
        {"typedef int T; export T.f;", 2, "T.f is not a structure!", -1},
        {"int f(int) { return 1; }", 4, "Parameter 1 to function 'f' is anonymous", 1},
        {"int& r;", 2, "reference without initializer", 1},
        {"int f() = 3;", 2, "Declaring function `f' with `='", 1},
        {"import int h(); import int h();", 1, "Function `h' previously declared as imported", 1},
        {"int f() { int x; fork (x + 1) ; }", 4, "Invalid lvalue in assignment", 1},
        {"int f() { double d; fork (d) ; }", 4, "int variable required in fork", 1},
        {"typedef int;", 2, "type name not specified in type definition", 1},
        {"typedef int T; typedef int T;", 2, "duplicate definition `T'", 1},
        {"int f() { import int g(); }", 2, "Illegal import declaration inside a function", 1},
        {"int f() { switch (1) { case 1: if (1) break; } }", 1, "Parse error at break", 1},
        {"int f() { switch (1) { default: ; case 2: ; } }", 1, "default expected to be last in switch", 1},
        {"int f() { switch (1) { case 1: int q; case 2: int q; } }", 2, "Symbol `q' already defined", 1},
        {"int f() { switch (1) { case 1 ; } }", 1, "`:' missing", 1},
        {"int f() { switch (1) { case 1: break } }", 1, "`;' missing", 1},
        {"int f() { switch 1 }", 1, "`1' instead of `(' required after switch", 1},
        {"struct S { int f(); };\nint t() { S s; return s.f(); }", 2,
         "Function `S.f' declared and not defined!", -1},
        {"struct S { int f(int a); };\nint S::f(double d) { return 1; }", 2,
         "Function f is not a member of S", 2},
        {"int x { }", 2, "Invalid variable `x' initialization!", 1},
        {"int f() {\n int g() { return 1; }\n}", 2, "Function 'g'in function definition", 2},
        {"int a, f();", 2, "Forbidden function declaration", 1},
        {"int f(int n) { __vcpu(n); }", 1, "__vcpu requires constants as parameters", 1},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Compile(c.source)) << c.source;
        EXPECT_EQ(scErrorNo, c.number) << c.source << ": " << scErrorMsg;
        if (c.message) {
            EXPECT_EQ(Message(), c.message) << c.source;
        }
        if (c.line > 0) {
            EXPECT_EQ(Line(), c.line) << c.source;
        }
        EXPECT_EQ(script, nullptr);
    }
}

// A plain declaration that is called and left undefined is an error, as the table above shows. The
// import keyword lifts that demand, since the host may supply the function.
TEST_F(CompileTest, ImportedFunctionNeverDefinedIsNoError) {
    EXPECT_TRUE(Compile("import int host_f(int);\nint g() { return 1; }"));
}

// Three calls to later are compiled before its address is known, two of them in one expression.
// Each has to be patched, or one would jump to a wrong place: one gives 10, and two gives 20 + 30
// = 50.
TEST_F(CompileTest, ForwardCallsArePatchedWhenTheDefinitionArrives) {
    ASSERT_TRUE(Load(R"(
        int later(int a);
        int one() { return later(1); }
        int two() { return later(2) + later(3); }
        int later(int a) { return a * 10; }
        export one; export two;
    )"));
    EXPECT_EQ(Int("one"), 10);
    EXPECT_EQ(Int("two"), 50);
}

// Each body is wrapped into its own program and run with the given n. The do loop runs once even
// for n = 0, giving 2. The switch on 1 falls through from case 1 into case 2, so 1 + 10 = 11.
TEST_F(CompileTest, Statements) {
    struct Case {
        const char* body; // of int f(int n)
        int n;
        int expected;
    };
    // Case labels may be computed at run time: with n = 3 the switch on n + 1 = 4 meets the labels
    // 2 and 6, matches neither and leaves r at 0. The fork row expects 0 because the forked
    // block's write to k must not show in the value f returns.
    const Case cases[] = {
        {"if (n) return 1; return 2;", 0, 2},
        {"if (n) return 1; return 2;", 5, 1},
        {"if (n > 2) return 1; else if (n > 1) return 2; else return 3;", 2, 2},
        {"int s = 0; while (n > 0) { s += n; n--; } return s;", 4, 10},
        {"int s = 0; do { s += 2; n--; } while (n > 0); return s;", 0, 2},
        {"int s = 0; int i; for (i = 0; i < n; i++) s += i; return s;", 5, 10},
        {"int s = 0; for (;;) { s++; if (s > n) return s; }", 3, 4},
        {"int r = 0; switch (n) { case 1: r += 1; case 2: r += 10; break; case 3: r = 100; break; } return "
         "r;",
         1, 11},
        {"int r = 0; switch (n) { case 1: r += 1; case 2: r += 10; break; case 3: r = 100; break; } return "
         "r;",
         3, 100},
        {"int r = 7; switch (n) { case 1: r = 1; break; } return r;", 9, 7},
        {"int r = 7; switch (n) { case 1: r = 1; break; default: r = -1; break; } return r;", 9, -1},
        {"int r = 0; switch (n + 1) { case 1 + 1: r = 2; break; case n * 2: r = 3; } return r;", 3, 0},
        {"int x = 0; { int y = 2; x += y; } { int z = 10; x += z; } return x;", 0, 12},
        {"int x = 1; secured { x = 5; } return x;", 0, 5},
        {"__vcpu(61, 61); return n;", 6, 6},
        {"int k = 0; fork { k = 3; } return k;", 0, 0},
        {";;; return n;", 4, 4},
    };
    for (const Case& c : cases) {
        std::string src = std::string("int f(int n) { ") + c.body + " }\nexport f;";
        ASSERT_TRUE(Load(src.c_str())) << c.body << ": " << scErrorMsg;
        EXPECT_EQ(Int("f", {uint32_t(c.n)}), c.expected) << c.body;
    }
}

// Each pass creates an 8-byte temporary T. If one were left on the stack per pass, 5000 passes
// would pile up 40000 bytes in each loop. The sum also counts destructors: 5000 times 2, 5000
// times 1, and 10000 calls that raised done.
TEST_F(CompileTest, LoopsKeepTheStackBounded) {
    ASSERT_TRUE(Load(R"(
        int done;
        struct T { int a; int b; T(int x) { a = x; } ~T() { done = done + 1; } };
        int f() {
            int i = 0; int s = 0;
            while (i < 5000) { int z = T(2).a; s += z; i++; }
            for (i = 0; i < 5000; i++) s += T(1).a;
            return s + done;
        }
        export f;
    )"));
    EXPECT_EQ(Int("f"), 10000 + 5000 + 10000);
    // The call may go wrong at run time without changing the comparison's wording, so the error
    // number is checked as well.
    EXPECT_EQ(scErrorNo, 0) << scErrorMsg;
}

// The local array takes b at run time, so its digits read 5, 6 and 7 from the lowest place up:
// 765. In twice, the two statics named n stay apart: counter goes 1, 2 and other goes 11, 12,
// which makes 2 * 100 + 12 = 212.
TEST_F(CompileTest, InitialisersOfLocalsAndStatics) {
    ASSERT_TRUE(Load(R"(
        int b = 6;
        int arr() { int q[3] = {5, b, 7}; return q[0] + q[1] * 10 + q[2] * 100; }
        int texts() { char* t[2] = {"ab", "cd"}; char* u = "xy"; return t[1][1] + u[0]; }
        double dbl() { double d = 1; return d / 4; }
        int counter() { static int n = 0; n++; return n; }
        int other() { static int n = 10; n++; return n; }
        int twice() { counter(); other(); return counter() * 100 + other(); }
        export arr; export texts; export dbl; export twice;
    )"));
    EXPECT_EQ(Int("arr"), 765);
    EXPECT_EQ(Int("texts"), 'd' + 'x');
    EXPECT_DOUBLE_EQ(Double("dbl"), 0.25);
    EXPECT_EQ(Int("twice"), 212);
}

// The constructor is chosen by the form of the declaration: C a(21) and C b = 4 pass an argument,
// while C c takes the one without parameters and gets 3. The sum is 28. Every destructor call adds
// 100 to count, which makes the end of a lifetime visible.
TEST_F(CompileTest, ConstructorsAndDestructors) {
    ASSERT_TRUE(Load(R"(
        int count;
        struct C { int v; C() { v = 3; } C(int a) { v = a; } ~C() { count = count + 100; } };
        int ctor() { C a(21); C b = 4; C c; return a.v + b.v + c.v; }
        int block() { { C t(1); } return count; }
        int ret() { C d; return d.v + count; }
        int after() { ret(); return count; }
        int stat() { static C s = 40; s.v++; return s.v; }
        int twice() { stat(); return stat(); }
        export ctor; export block; export after; export twice;
    )"));
    EXPECT_EQ(Int("ctor"), 28);
    // ctor destroyed three objects and left count at 300. Globals belong to the instance, so a new
    // one brings count back to 0 for the next check.
    scFree_Instance(instance);
    instance = scCreate_Instance(script);
    EXPECT_EQ(Int("block"), 100);
    scFree_Instance(instance);
    instance = scCreate_Instance(script);
    EXPECT_EQ(Int("after"), 100);
    EXPECT_EQ(Int("twice"), 42); // constructed once, when the instance starts
}

// mk(4) fills 4, 8 and 12, together 24. In mem, the structure returned by get holds 5 * 3 = 15 in
// x, and add, defined outside the structure, gives 5 + 1 + 2 = 8, together 23. The y and z that
// get leaves unset are not read.
TEST_F(CompileTest, StructureResultsAndMembers) {
    ASSERT_TRUE(Load(R"(
        struct V { int x; int y; int z; };
        V mk(int a) { V r; r.x = a; r.y = a * 2; r.z = a * 3; return r; }
        struct S { int k; V get(int m) { V r; r.x = k * m; return r; } int add(int a, int b); };
        int S::add(int a, int b) { return k + a + b; }
        int usev() { V q = mk(4); return q.x + q.y + q.z; }
        int mem() { S s; s.k = 5; V r = s.get(3); return r.x + s.add(1, 2); }
        export usev; export mem;
    )"));
    EXPECT_EQ(Int("usev"), 24);
    EXPECT_EQ(Int("mem"), 23);
}

// The stack is raised to four times the size of a large local: 400 bytes ask for 1600, which
// counts when the current setting is lower, and 8000 bytes ask for 32000. The raised size goes
// into the script header, while scStackSize keeps its value for later compiles.
TEST_F(CompileTest, LargeLocalRaisesTheStackForItsCompileOnly) {
    int before = scStackSize;
    ASSERT_TRUE(Compile("struct B { int a[100]; }; int f() { B b; return 0; }"));
    EXPECT_EQ(script->header.stack_size, before > 1600 ? before : 1600);
    EXPECT_EQ(scStackSize, before);
    ASSERT_TRUE(Compile("struct B { int a[2000]; }; int f() { B b; return 0; }"));
    EXPECT_EQ(script->header.stack_size, 32000);
    EXPECT_EQ(scStackSize, before);
}

TEST_F(CompileTest, TimeSliceWordsFollowStatementsWithCode) {
    scSet_Option(1100, 1);
    bool ok = Compile("int f() { int x; x = 1; ; return x; }");
    // The option is global, so it is switched off before the assertion, which would leave the test
    // on failure and carry the setting into later ones.
    scSet_Option(1100, 0);
    ASSERT_TRUE(ok) << scErrorMsg;
    std::vector<uint8_t> code = Code();
    int words = 0;
    for (size_t at = 0; at + 4 <= code.size(); at += 4)
        words += uint32_t(WordAt(code, at)) == scvcpu_TIMESLICE;
    // The empty statement produces no code and so gets no word of its own.
    EXPECT_EQ(words, 3); // the declaration's PUSH, the assignment, the return
}

// plus carries both import attributes: dispatcher 2 and the host name probe_add, which differs
// from its name in the program. probe_count has neither and is found under its own name. The host
// symbols are registered before Load so that the program can bind to them.
TEST_F(CompileTest, ImportsBindHostFunctionsByNameAndDispatcher) {
    scAdd_External_Symbol("probe_count", &ProbeCount);
    scAdd_External_Symbol("probe_add", &ProbeAdd);
    scSet_Option(1004, 2, &CountingDispatcher);
    g_probeSum = 0;
    g_dispatched = 0;
    bool ok = Load(R"(
        import void probe_count(int);
        import(2)(probe_add) int plus(int a, int b);
        struct G { int v; G() { v = 5; } ~G() { probe_count(v * 100); } };
        G glob;
        int t() { probe_count(glob.v); return plus(20, 22); }
        export t;
    )");
    ASSERT_TRUE(ok) << scErrorMsg;
    EXPECT_EQ(Int("t"), 42);
    // The count is 1 although t calls two host functions: probe_count does not go through
    // dispatcher 2.
    EXPECT_EQ(g_dispatched, 1);
    EXPECT_EQ(g_probeSum, 5);
    // The destructor of glob adds 5 * 100 to the 5 already summed, giving 505. The pointer is
    // cleared afterwards so that the freed instance is not used again.
    scFree_Instance(instance); // the clean-up routine destroys the global object
    instance = nullptr;
    EXPECT_EQ(g_probeSum, 505);
    scSet_Option(1004, 2, scDispatcher(nullptr));
}

TEST_F(CompileTest, FirstLineMayHoldAProgramPath) {
    ASSERT_TRUE(Load("#!/usr/bin/env plix\nint t() { return 4; }\nexport t;"));
    EXPECT_EQ(Int("t"), 4);
    EXPECT_FALSE(Compile("int a;\n#!x\n"));
    EXPECT_EQ(Message(), "Parse error at x");
    EXPECT_EQ(Line(), 2);
    EXPECT_FALSE(Compile("#!/usr/bin/env plix\nint t() { return zz; }"));
    EXPECT_EQ(Line(), 2);
}

TEST_F(CompileTest, ProgressIsReportedWhenItChanges) {
    // The callback is a plain function pointer, so the lambda cannot capture. Static storage lets
    // it reach the vector, which has to be cleared because it would survive a repeated run.
    static std::vector<int> seen;
    seen.clear();
    scSet_Option(1005, [](int percent) { seen.push_back(percent); });
    bool ok = Compile("int a;\nint b;\nint c;\nint d;\n");
    scSet_Option(1005, scProgressCallback(nullptr));
    ASSERT_TRUE(ok);
    ASSERT_FALSE(seen.empty());
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_NE(seen[i], seen[i - 1]);
    EXPECT_EQ(seen.front(), 0);
}

// Every prefix of a program, and the program with any one character removed, either compiles or
// fails with a compile error; nothing else happens.
TEST_F(CompileTest, DamagedProgramsFailCleanly) {
    const std::string program = R"(int g = 3; char s[4] = "ab"; char* p = "x";
struct C { int v; C(int a) { v = a; } ~C() { g--; } };
int f(int n) { int a[2] = {1, n}; static int k = 2; C c(n);
  if (n > 1) return f(n - 1) + a[1]; else { while (n < 3) n++; }
  do n--; while (n > 0); for (k = 0; k < 2; k++) g += k;
  switch (n) { case 0: g = 1; break; default: g = 2; }
  return g; }
export f;
)";
    int compiled = 0;
    // Each position gives two texts, the prefix before it and the program without that character.
    // They are compiled but not run, since damage could turn a loop into an endless one. The first
    // prefix is empty and an empty program compiles, so the final count cannot be zero.
    for (size_t cut = 0; cut < program.size(); ++cut) {
        std::string damaged[2] = {program.substr(0, cut), program.substr(0, cut) + program.substr(cut + 1)};
        for (const std::string& text : damaged) {
            scErrorNo = 0;
            bool ok = Compile(text.c_str());
            compiled += ok;
            if (!ok) {
                EXPECT_NE(scErrorNo, 0) << text;
            }
            EXPECT_EQ(ok, script != nullptr) << text;
        }
    }
    EXPECT_GT(compiled, 0);
}

// The single raw byte is followed by three NOPs, so the code after it starts on a word boundary
// again. The scan goes word by word because the position depends on the code before it. The
// program is not run.
TEST_F(CompileTest, RawCodeIsPaddedWithNops) {
    ASSERT_TRUE(Compile("int f() { int x = 1; __vcpu(56); return x; }"));
    std::vector<uint8_t> code = Code();
    const uint8_t raw[] = {scop_WAIT, scop_NOP, scop_NOP, scop_NOP};
    bool found = false;
    for (size_t at = 0; at + 4 <= code.size(); at += 4)
        found = found || std::memcmp(code.data() + at, raw, 4) == 0;
    EXPECT_TRUE(found);
}

TEST_F(CompileTest, MemberFunctionsExportUnderTheirDottedName) {
    ASSERT_TRUE(Load("struct S { int k; int f() { return 7; } };\nexport S.f;"));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(script);
    // "S.f" and its terminator fill exactly 4 bytes, so the parameter word is at +8 as with a
    // one-letter name. It is 4 although f declares no parameters.
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + script->header.exports), "S.f");
    int32_t params;
    std::memcpy(&params, bytes + script->header.exports + 8, 4);
    EXPECT_EQ(params, 4); // this
}

TEST_F(CompileTest, GlobalFromHostVariableIsCopiedAtStart) {
    static int* host = scNew_Host<int>();
    ASSERT_NE(host, nullptr);
    *host = 77;
    scAdd_External_Symbol("probe_var", host);
    ASSERT_TRUE(Load("import int probe_var;\nint copy = probe_var;\nint t() { return copy; }\nexport t;"));
    std::vector<uint8_t> inits = Inits();
    EXPECT_EQ(WordAt(inits, 12), 4);
    // As with the string pointer, a 12-byte plain record comes first and the special one follows.
    // The offset 4 shows that copy is the first global in the data: the imported variable takes no
    // room there.
    EXPECT_EQ(WordAt(inits, 16), scinit_IMPORT_COPY);
    EXPECT_EQ(Int("t"), 77);
}

} // namespace
