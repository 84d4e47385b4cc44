// The start of the Plix conformance suite: small whole programs, each with the value its exported
// function t returns, or the compile or run-time error it must give.
#include "support/PlixProgram.h"

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Runs a table of Plix programs through a single parameterised test and compares each outcome with
// the one its row promises. A row is built by a helper that also sets its Expect value, and that
// value later picks the branch of the test: a refused compile, an int result, a double result or a
// run-time error. The instantiation pairs the rows with both settings of option 1102, which the
// fixture sets before the body compiles anything and puts back afterwards. Error numbers and texts
// come from the globals scErrorNo and scErrorMsg, so the checks directly follow the compile or
// call they belong to.
enum Expect { kInt, kDouble, kCompileError, kRuntimeError };

// An aggregate whose later fields matter only for some kinds: value goes with kInt, real with
// kDouble, error and line with kCompileError, and message with both error kinds. The helpers below
// fill the leading fields by position, so a reordering here must be matched there.
struct Program {
    const char* name;
    // The text does not contain the export of t itself. The test appends it for programs that are
    // to run, while a program that must fail to compile is used exactly as written.
    const char* source; // exports t
    // One 32-bit word for each argument of t; for example {4} calls t(int k) with k = 4. Programs
    // that must not compile never get as far as using it.
    std::vector<uint32_t> args;
    Expect expect;
    // Often packs several results into decimal places, so that a wrong digit shows which part
    // failed.
    int32_t value = 0;
    double real = 0;
    // Compared with scErrorNo for compile errors only; the run-time branch compares with the
    // literal 101 instead.
    int error = 0;
    // Null leaves the text of a compile error unchecked. A run-time case needs a real string,
    // because the test builds a search text from it.
    const char* message = nullptr;
    int line = 0;
};
// Test listings show the case's name, not its bytes.
void PrintTo(const Program& c, std::ostream* os) {
    *os << c.name;
}

// Builds a row for a program returning an int. The initialiser stops at value, so the remaining
// fields keep their defaults. Inside the test body the same name means the fixture's member, which
// calls a function instead of building a row.
Program Int(const char* name, const char* source, int32_t value, std::vector<uint32_t> args = {}) {
    return Program{name, source, std::move(args), kInt, value};
}
// Stops the initialiser at the kind and sets real by name, since value comes before it in the
// aggregate. It takes no arguments, so t must have no parameters here.
Program Real(const char* name, const char* source, double value) {
    Program p{name, source, {}, kDouble};
    p.real = value;
    return p;
}
// Takes the exact message, or null, and the line, or 0, as the two ways to leave a detail out. The
// error number is always compared.
Program Fails(const char* name, const char* source, int error, const char* message, int line) {
    Program p{name, source, {}, kCompileError};
    p.error = error;
    p.message = message;
    p.line = line;
    return p;
}
// For a program that compiles and loads but stops while t runs. The message may be just a part of
// the reported text, unlike in Fails, where the whole text must match.
Program Traps(const char* name, const char* source, const char* message) {
    Program p{name, source, {}, kRuntimeError};
    p.error = 101;
    p.message = message;
    return p;
}

// Builds the table on the first call and hands out the same vector afterwards. Being local to the
// function, it exists whenever the test registration asks for it, whatever the order in which
// other static objects are set up.
const std::vector<Program>& Programs() {
    // Some values need tracing. StaticLocalsOfTheSameName: the third f() gives 3 and the second
    // g() gives 12, so 3 * 100 + 12 = 312. CharAndShortResultsAreNarrowed: 301 keeps its low byte,
    // 45; -1 becomes 255; 70001 keeps its low 16 bits, 4465.
    // ReturnedVariablesAreCopiedByTheCopyConstructor: each copy adds 10 and each value is copied
    // twice, so 5 becomes 25 and 1 becomes 21; with only the global g still alive this gives (25 *
    // 100 + 21) * 10 + 1 = 25211.
    static const std::vector<Program> programs = {
        // Grouping and the logical operators as the language defines them.
        Int("RightGroupingDivision", "int t() { int a = 100; int b = 10; int c = 2; return a / b / c; }", 20),
        Int("LeftGroupingSubtraction", "int t() { int a = 10; int b = 3; int c = 2; return a - b - c; }", 5),
        Int("OrGivesOneForARightOperand", "int t() { int a = 0; int b = 7; return a || b; }", 1),
        Int("OrGivesTheLeftValue", "int t() { int a = 5; int b = 7; return a || b; }", 5),
        Int("AssignDoubleToIntTruncates", "int t() { int i; i = 1.5; return i; }", 1),
        Int("CompoundAddOfDouble", "int t() { int i = 1; i += 1.5; return i; }", 2),
        Int("NewlineCharacter", "int t() { return '\\n'; }", 10),
        Int("PassedOnEscape", "int t() { return '\\a'; }", 97),
        Int("BitwiseCompoundAssignments", "int t() { int a = 12; a &= 10; a |= 1; a ^= 3; return a; }", 10),
        Int("MinDividedByMinusOne", "int t() { int m = 1 << 31; int d = -1; return m / d == m; }", 1),
        Traps("DivisionByZero", "int t() { int z = 0; return 5 / z; }", "division by zero"),

        // Statements.
        Int("IfWithoutElseFallsThrough", "int t(int x) { if (x) return 1; return 2; }", 2, {0}),
        Int("ElseChain",
            "int t(int x) { if (x == 1) return 10; else if (x == 2) return 20; else return 30; }", 20, {2}),
        Int("WhileSum", "int t() { int i = 0; int s = 0; while (i < 10) { s += i; i++; } return s; }", 45),
        Int("DoRunsOnce", "int t() { int n = 0; do n++; while (0); return n; }", 1),
        Int("ForEverWithReturn", "int t() { int n = 0; for (;;) { n++; if (n == 50) return n; } }", 50),
        Int("ForThirdExpressionRunsAfterTheBody",
            "int t() { int i; int last = 0; for (i = 0; i < 3; i++) last = i * 10; return last + i; }", 23),
        Int("NestedLoops",
            "int t() { int i; int j; int s = 0; for (i = 0; i < 4; i++) for (j = 0; j < i; j++) s++; return "
            "s; }",
            6),
        Int("SwitchFallsIntoTheNextCase",
            "int a; int b; int t() { switch (1) { case 1: a = 1; case 2: b = 2; break; } return a * 10 + b; "
            "}",
            12),
        Int("SwitchWithoutMatchContinues", "int t() { int r = 5; switch (9) { case 1: r = 1; } return r; }",
            5),
        Int("SwitchDefaultRuns",
            "int t() { int r = 5; switch (9) { case 1: r = 1; break; default: r = 8; } return r; }", 8),
        Int("SwitchBreakInLastCase",
            "int t() { int r = 0; switch (2) { case 1: r = 1; break; case 2: r = 2; break; } return r + 100; "
            "}",
            102),
        Int("SwitchCasesAreExpressions",
            "int t(int k) { int r = 0; switch (k) { case k - 1: r = 1; break; case k: r = 2; break; } return "
            "r; }",
            2, {4}),
        Int("SwitchLocalInsideABlock",
            "int t() { int r = 0; switch (1) { case 1: { int q = 4; r = q; } break; } return r; }", 4),
        Int("SwitchInALoop",
            "int t() { int s = 0; int i; for (i = 0; i < 4; i++) switch (i % 2) { case 0: s += 1; break; "
            "default: s += 10; } return s; }",
            22),
        Int("BlocksHideAndRestore", "int x = 1; int t() { int r = x; { int x = 5; r += x; } return r + x; }",
            7),
        Int("SecuredRunsItsStatement", "int t() { int x = 0; secured x = 9; return x; }", 9),
        Int("RawCodeWait", "int t() { __vcpu(56); return 3; }", 3),

        // Functions.
        Int("Recursion",
            "int fact(int n) { if (n <= 1) return 1; return n * fact(n - 1); } int t() { return fact(6); }",
            720),
        Int("ForwardDeclaration",
            "int g(int a); int t() { return g(3) + g(4); } int g(int a) { return a * a; }", 25),
        Int("CharThenIntParameters",
            "int f(char c, int i) { return c * 1000 + i; } int t() { char c = 2; return f(c, 7); }", 2007),
        Int("CharAndIntLocals", "int t() { char c = 3; int i = 4; c = c + 1; return c * 10 + i; }", 44),
        Int("StaticLocalsOfTheSameName",
            "int f() { static int n; n++; return n; } int g() { static int n = 10; n++; return n; } "
            "int t() { f(); f(); g(); return f() * 100 + g(); }",
            312),
        Int("MemberFunctionReturningAStructure",
            "struct V { int a; int b; }; struct S { int k; V get(int m) { V v; v.a = k; v.b = m; return v; } "
            "}; "
            "int t() { S s; s.k = 6; V v = s.get(7); return v.a * 10 + v.b; }",
            67),
        Int("ConstructorOnlyOnce",
            "int made; struct C { int v; C(int a) { v = a; made++; } }; int f() { static C c = 5; return "
            "c.v; } "
            "int t() { f(); f(); return made * 100 + f(); }",
            105),
        Int("DestructorAtReturn",
            "int gone; struct D { int v; D() { v = 1; } ~D() { gone += 10; } }; int f() { D d; return d.v; } "
            "int t() { int r = f(); return r + gone; }",
            11),
        Int("DestructorAtBlockEnd",
            "int gone; struct D { int v; ~D() { gone++; } }; int t() { { D a; D b; } return gone; }", 2),
        Int("ReturnedVariablesAreCopiedByTheCopyConstructor",
            "int live; struct R { int v; R() { v = 1; live++; } R(R& o) { v = o.v + 10; live++; } ~R() { "
            "live--; } }; "
            "R g; R mk() { R r; r.v = 5; return r; } R gl() { return g; } "
            "int t() { int a; { R x = mk(); a = x.v; } { R y = gl(); a = a * 100 + y.v; } return a * 10 + "
            "live; }",
            25211),
        Int("CaseValueTemporaries",
            "int made; struct K { int v; K(int a) { v = a; made++; } }; "
            "int t() { int r = 0; switch (2) { case K(1).v: r = 1; break; case K(2).v: r = 2; break; } "
            "return r * 10 + made; }",
            22),
        Int("CaseValueTemporariesInALoop",
            "struct P { int v; int pad[30]; }; P mk(int x) { P p; p.v = x; return p; } "
            "int t() { int i; int s = 0; for (i = 0; i < 3000; i++) switch (i % 4) { "
            "case mk(0).v: s += 1; break; case mk(1).v: s += 2; break; case mk(2).v: s += 3; break; } "
            "return s; }",
            4500),
        Int("CaseValueCallsALaterFunction",
            "int one(); int two(); int t() { switch (2) { case one(): return 10; case two(): return 20; } "
            "return 30; } int one() { return 1; } int two() { return 2; }",
            20),
        Int("WhileConditionTemporaries",
            "int made; int gone; struct T { int a; int b; T(int x) { a = x; made++; } ~T() { gone++; } }; "
            "int t() { int i = 0; while (T(i).a < 3000) i++; return (made - gone) * 100000 + i; }",
            3000),
        Int("ForConditionTemporaries",
            "int made; int gone; struct T { int a; int b; T(int x) { a = x; made++; } ~T() { gone++; } }; "
            "int t() { int i; for (i = 0; T(i).a < 3000; i++) ; return (made - gone) * 100000 + i; }",
            3000),
        Int("DoConditionTemporaries",
            "int made; int gone; struct T { int a; int b; T(int x) { a = x; made++; } ~T() { gone++; } }; "
            "int t() { int i = 0; do i++; while (T(i).a < 3000); return (made - gone) * 100000 + i; }",
            3000),
        Int("StringLocalsAndArguments",
            "#include stdlib\nint count(string s) { return s.length(); } "
            "int t() { string a = \"abc\"; string b; b = a + \"de\"; int i; int n = 0; "
            "for (i = 0; i < 2000; i++) n += count(b); return n + a.length(); }",
            10003),
        Int("StringResultCopied",
            "#include stdlib\nstring mk() { string r = \"xyz\"; return r; } "
            "int t() { string q = mk(); return q.length(); }",
            3),
        Int("References",
            "int g = 4; int& ref() { return g; } "
            "int t() { int x = 5; int& r = x; r = r + 1; int& q = ref(); q = 9; return x * 100 + g; }",
            609),
        Int("TypedefNames",
            "typedef int number; typedef struct P { number a; } Q; "
            "int t() { Q q; q.a = 3; number n = 4; return q.a * n; }",
            12),
        Int("FloatResults",
            "float g() { return 2.5; } float h() { float f = 1.5; return f; } float n(int k) { return k; } "
            "int t() { float x = g(); return x * 10 + h() * 100 + n(3) * 1000; }",
            3175),
        Int("CharAndShortResultsAreNarrowed",
            "char c() { int x = 1; return x + 300; } char m() { return -1; } "
            "short s() { int x = 1; return x + 70000; } "
            "int t() { return c() * 1000000 + m() * 10000 + s(); }",
            45 * 1000000 + 255 * 10000 + 4465),
        Int("FunctionDeclaredInABody",
            "int t() { int later(int x); return later(4) + later(1); } int later(int x) { return x * 10; }",
            50),
        Int("FunctionDeclaredInAMemberBody",
            "struct S { int m() { int later(); { int deep(); return later() + deep(); } } }; "
            "int later() { return 40; } int deep() { return 2; } int t() { S s; return s.m(); }",
            42),
        Int("StaticLocalInAMemberBody",
            "struct S { int m() { static int k = 3; k++; return k; } }; int t() { S s; s.m(); return s.m(); "
            "}",
            5),
        Real("DoubleResult", "double t() { double d = 1; return d / 8; }", 0.125),
        Real("DoubleParameterArithmetic",
             "double h(double x, int n) { return x * n; } double t() { return h(0.5, 3); }", 1.5),

        // Initialisers.
        Int("GlobalArray", "int a[3] = {4, 5, 6}; int t() { return a[0] + a[2]; }", 10),
        Int("GlobalMatrix", "int m[2][2] = {{1, 2}, {3, 4}}; int t() { return m[1][0]; }", 3),
        Int("GlobalString", "char s[6] = \"abc\"; int t() { return s[2] + s[3] + s[5]; }", 'c'),
        Int("GlobalStructure",
            "struct P { char c; int i; }; P p = {2, 9}; int t() { return p.c * 10 + p.i; }", 29),
        Int("GlobalFromGlobal", "int a = 3; int b = a; int t() { return b; }", 3),
        Int("LocalArrayWithCode",
            "int t() { int k = 8; int a[3] = {1, k, 3}; return a[0] + a[1] * 10 + a[2] * 100; }", 381),
        Int("LocalPointerArray",
            "int t() { char* p[2] = {\"ab\", \"cd\"}; return p[0][1] * 1000 + p[1][0]; }", 'b' * 1000 + 'c'),

        // Errors.
        Fails("UndefinedFunction", "int f();\nint t() { return f(); }\n", 2,
              "Function `f' declared and not defined!", 0),
        Fails("FunctionDeclaredInABodyNeverDefined", "int t() { int never(); return never(); }", 2,
              "Function `never' declared and not defined!", 0),
        Fails("TooFewElements", "int a[3] = {1, 2};", 1, "Parse error at }", 1),
        Fails("AddressIsNotConstant", "int a;\nint *p = &a;", 2, "Illegal initializer", 2),

        // Programs whose registers, cells and jumps an optimiser could get wrong.
        Int("LocalWrittenThroughAPointer",
            "int t() { int a = 1; int *p = &a; a = 2; *p = 7; int b = a; a++; return b * 10 + a; }", 78),
        Int("CellStoredThenChangedThroughAPointer",
            "int g; int t() { int *p = &g; int r; g = 3; r = g; *p = 4; r += g; return r; }", 7),
        Int("LocalChangedByACalledFunction",
            "void bump(int *p) { *p += 5; } int t() { int x = 1; int i; for (i = 0; i < 3; i++) bump(&x); "
            "return x; }",
            16),
        Int("CalledFunctionLeavesTheCallersTemporaries",
            "int sq(int v) { int k = v; k++; return v * v; } int t() { int a = 2; return a + sq(a + 1) * a + "
            "a; "
            "}",
            22),
        Int("RecursionWithPostIncrementedLocals",
            "int f(int n) { int k = n; k++; k--; if (n < 2) return k; return f(n - 1) + f(n - 2); } int t() "
            "{ "
            "return f(15); }",
            610),
        Int("NotEqualInLoopsAndValues",
            "int t() { int i = 0; int n = 0; int v; while (i != 10) { if (i != 3) n++; i++; } v = (n != 9); "
            "return n * 10 + v; }",
            90),
        Int("SwitchFallThroughWithLocals",
            "int t() { int s = 0; int i; for (i = 0; i < 4; i++) { switch (i) { case 0: s += 1; case 1: s += "
            "10; break; case 2: s += 100; default: s += 1000; } } return s; }",
            2121),
        Int("ForkParentSkipsTheForksPart",
            "int t() { int k = 1; int id = 0; k++; fork (id) { k = 50; } k++; return k * 100 + (id != 0); }",
            301),
        Int("SecuredBlockWithLoop",
            "int t() { int s = 0; int i; secured { for (i = 0; i < 5; i++) s += i; } s++; return s; }", 11),
        Int("ConstantOffsetsOfStructureArrays",
            "struct P { int a; int b; int c; }; P ps[4]; int t() { int i; for (i = 0; i < 4; i++) { ps[i].a "
            "= "
            "i; ps[i].c = i * 2; } return ps[3].c * 10 + ps[2].a + ps[1].b; }",
            62),
        Int("BlocksReuseOneFrameCell",
            "int t() { int s = 0; int i; for (i = 0; i < 3; i++) { { int a = i + 1; s += a; } { int b = 10; "
            "s += b; "
            "} } return s; }",
            36),
        Int("ArrayLocalByConstantIndexBesideScalars",
            "int t() { int n = 3; int a[3]; int i; a[0] = 0; a[1] = 0; a[2] = 0; for (i = 0; i < n; i++) { "
            "a[1] += "
            "i; n = n + 0; } return a[1] * 10 + n; }",
            33),
        Int("DoubleAndIntLocalsSideBySide",
            "int t() { double d = 0.5; int k = 0; int i; for (i = 0; i < 4; i++) { d = d * 2.0; k += i; } "
            "return "
            "d + k * 100; }",
            608),
        Traps("ErrorAfterADeadLoad", "int t() { int a = 5; int z = 0; a++; return a / z; }",
              "division by zero"),

        Fails("BracesForPointer", "int *p = {0};", 2, "Don't use {} in initialization of pointer.", 1),
        Fails("StringForIntArray", "int a[4] = \"abc\";", 2, "Illegal array initialization with string", 1),
        Fails("StructureMembersSeparated", "struct P { int a; int b; };\nP p = {1 2};", 2,
              "`,' expected instead of `2'", 2),
        Fails("GlobalReference", "int a;\nint &r = a;", 2, "invalid initialization of reference `r'", 2),
        Fails("BreakOutsideSwitch", "int t() {\n while (1) break;\n}", 1, "Parse error at break", 2),
        Fails("ReturnOutsideFunction", "return;", 1, "Parse error at return", 1),
        Fails("DuplicateLocalInCase", "int t() { switch (1) {\n case 1: int q;\n case 2: ; } }", 2,
              "Symbol `q' already defined", 2),
        Fails("ExportUnknownMember", "struct S { int a; };\nexport S.b;", 2, "Unable to export S.b!", 0),
        Fails("MissingParenthesisAfterWhile", "int t() { while 1; }", 1,
              "`1' instead of `(' required after while", 1),
        Fails("MissingClose", "int t() { if (1 ; }", 1, nullptr, 1),
    };
    // A new row needs nothing beyond its entry above: the instantiation turns it into two tests.
    // Its name must differ from the other names, as it becomes part of the test names.
    return programs;
}

// Every program runs compiled with the code optimiser and without it.
class Conformance : public PlixProgram, public ::testing::WithParamInterface<std::tuple<Program, bool>> {
  protected:
    void SetUp() override {
        PlixProgram::SetUp();
        // The bool half of the parameter decides the option, and the same half gives the test its
        // suffix: true sets 1 and reads _Optimised, false sets 0 and reads _Plain. It has to be
        // set before the test body, where the program is compiled.
        scSet_Option(1102, std::get<1>(GetParam()) ? 1 : 0);
    }
    void TearDown() override {
        // The option outlives the test object, so a _Plain case would otherwise leave it at 0 for
        // whatever test runs next in the same process. GoogleTest calls TearDown after a failed
        // assertion in the body too, so the reset does not depend on the result.
        scSet_Option(1102, 1);
        PlixProgram::TearDown();
    }
};

// A row that must not compile is finished after the compile. The others are loaded first, then t
// is called and the result is compared together with the error state.
TEST_P(Conformance, Program) {
    const Program& p = std::get<0>(GetParam());
    // The leading newline puts the export on a line of its own after the program, so the line
    // numbers within the program stay as they are.
    std::string source = std::string(p.source) + "\nexport t;\n";
    if (p.expect == kCompileError) {
        // Uses the bare source, without the added export. Several of these programs define no t,
        // so an export line could bring in an error other than the one under test.
        EXPECT_FALSE(Compile(p.source));
        EXPECT_EQ(scErrorNo, p.error) << scErrorMsg;
        // MissingClose passes null here: its error number and line are fixed, its wording is not.
        if (p.message) {
            EXPECT_EQ(Message(), p.message);
        }
        if (p.line > 0) {
            EXPECT_EQ(Line(), p.line);
        }
        return;
    }
    // Fatal, unlike the checks below, because without a loaded program there is no t to call. The
    // compiler's message is printed to show why.
    ASSERT_TRUE(Load(source.c_str())) << scErrorMsg;
    if (p.expect == kDouble) {
        // Allows a difference of a few units in the last place. The expected values now in the
        // table, 0.125 and 1.5, are exact in binary.
        EXPECT_DOUBLE_EQ(Double("t", p.args), p.real);
        // Checked after the call, so that an error during the run is reported even if the returned
        // number happens to match.
        EXPECT_EQ(scErrorNo, 0) << scErrorMsg;
    } else if (p.expect == kInt) {
        // Calls t with the row's argument words. Both the optimised and the plain build must give
        // this same number.
        EXPECT_EQ(Int("t", p.args), p.value);
        EXPECT_EQ(scErrorNo, 0) << scErrorMsg;
    } else {
        // A call stopped by an error gives 0. This alone would not tell it from a program that
        // returns 0, hence the two checks that follow.
        EXPECT_EQ(Int("t", p.args), 0);
        // The number that Traps also stores in its rows; both places must change together.
        EXPECT_EQ(scErrorNo, 101);
        // Searches for the text instead of comparing it whole, so the report may carry more around
        // it. For division by zero the row holds just those three words.
        EXPECT_NE(std::string(scErrorMsg).find(p.message), std::string::npos) << scErrorMsg;
    }
}

// Combine forms the full product of rows and flags, so n rows give 2n tests, each row once with
// false and once with true.
INSTANTIATE_TEST_SUITE_P(Plix, Conformance,
                         ::testing::Combine(::testing::ValuesIn(Programs()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Program, bool>>& p) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and requires them to be unique. The row's name must therefore
                             // be a plain identifier, and the suffix separates its two runs, as in
                             // Recursion_Plain and Recursion_Optimised.
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) ? "_Optimised" : "_Plain");
                         });

} // namespace
