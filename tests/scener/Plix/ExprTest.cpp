// Expression compiler: grouping, folding, logical and conditional operators, assignments, pointers,
// unary and primary expressions, checked by running the compiled code; error texts byte for byte.
#include "support/ExprHarness.h"

namespace {

// Compiles short pieces of source text through the shared harness and checks them in three
// table-driven ways: by the value left in a global after running, by the error class and text, and
// by how often an opcode appears in the emitted code. The parameterised tests declare these
// globals first, since the case texts use them without declaring them. Separate tests at the end
// cover what a table row cannot express, such as constant reading without running, string
// placement, structure copies and register reuse.
const char* kGlobals =
    "int x; int y; int z; int a; int b; int c; int i; int n; int m; char ch; unsigned u;"
    "double d; float fl; fixed fx; int arr[4]; int mat[3][4]; int* p; int* q; const int k;";

struct RunCase {
    const char* code;
    // Names the global to read back, which need not be the one holding the result. In "a = 0; b =
    // 1; x = b || (a = 3);" it is a, and its staying 0 proves that the right side was skipped.
    const char* var;
    // Compared as a signed word, so 4294967295 is expected as -1. Floating results are doubled and
    // stored in an int first: 1.5 is checked as 3, which keeps the half visible.
    int32_t expected;
};
// Test listings show the case's code, not its bytes.
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.code;
}

class ExprRun : public ExprHarness, public ::testing::WithParamInterface<RunCase> {};

TEST_P(ExprRun, GivesTheValue) {
    const RunCase& c = GetParam();
    Globals(kGlobals);
    ASSERT_TRUE(Compile(c.code)) << c.code << ": " << scErrorMsg;
    ASSERT_TRUE(Run()) << c.code << ": " << scErrorMsg;
    EXPECT_EQ(Int(c.var), c.expected) << c.code;
    // A statement has to leave the stack pointer where it found it, whatever it pushed on the way.
    EXPECT_EQ(scRegisters(instance)[screg_SP], spBefore) << c.code;
}

// Right grouping makes 8 / 4 / 2 into 8 / (4 / 2) = 4 and 1 << 2 << 3 into 1 << 16 = 65536, while
// 2 - 1 - 1 stays 0. Shift counts wrap at 32, so 1 << 33 is 1 << 1 = 2. Storing 300 in a char
// keeps 300 - 256 = 44. A row of mat has 4 ints, so mat[1][2] is element 1 * 4 + 2 = 6 of the flat
// pointer. In c ? 1 : 2.5 the first branch is an int, so 2.5 becomes 2. A string has the size of a
// pointer, 4.
const RunCase kRunCases[] = {
    // Grouping: every two-operand level but the additive one groups to the right.
    {"x = 8 / 4 / 2;", "x", 4},
    {"x = 2 - 1 - 1;", "x", 0},
    {"x = 7 * 6 / 3;", "x", 14},
    {"x = 17 % 5 % 3;", "x", 1},
    {"x = 1 << 2 << 3;", "x", 65536},
    {"x = 3 > 2 > 1;", "x", 1},
    {"x = 10 - 2 + 3;", "x", 11},
    {"x = 2 + 3 * 4;", "x", 14},
    {"a = 8; b = 4; c = 2; x = a / b / c;", "x", 4},
    {"a = 10; b = 3; c = 2; x = a - b - c;", "x", 5},
    {"a = 7; b = 5; c = 3; x = a * b / c;", "x", 7},
    {"a = 256; x = a >> 2 >> 1;", "x", 128},
    // Folding on 32-bit words.
    {"x = 0x7fffffff + 1;", "x", INT32_MIN},
    {"x = 1 << 33;", "x", 2},
    {"x = -8 >> 1;", "x", -4},
    {"x = -2 / 2;", "x", -1},
    {"x = (unsigned)-2 / 2;", "x", 2147483647},
    {"x = (unsigned)-1 > 1;", "x", 1},
    {"x = 1 + 2 + 3;", "x", 6},
    {"y = 5; x = 1 + 2 + y;", "x", 8},
    // Logical operators: the deciding left value itself, else 0 or 1.
    {"x = 5 || 0;", "x", 1},
    {"a = 5; b = 0; x = a || b;", "x", 5},
    {"a = 0; b = 7; x = a || b;", "x", 1},
    {"a = 0; b = 0; x = a || b;", "x", 0},
    {"a = 5; x = a && 1;", "x", 5},
    {"a = 5; b = 2; x = a && b;", "x", 1},
    {"a = 0; b = 2; x = a && b;", "x", 0},
    {"a = 7; x = 5 || a;", "x", 5},
    {"a = 7; x = 0 || a;", "x", 1},
    {"a = 7; x = 0 && a;", "x", 0},
    {"a = 7; x = 3 && a;", "x", 1},
    {"a = 0; x = 1 || (a = 3);", "a", 0},
    {"a = 0; b = 1; x = b || (a = 3);", "a", 0},
    {"a = 0; b = 0; x = b && (a = 3);", "a", 0},
    {"a = 0; b = 1; x = b && (a = 3);", "a", 3},
    {"d = 0.5; x = d || 0;", "x", 0},
    // Conditional operator; the second branch takes the first one's class.
    {"c = 0; x = c ? 1 : 2;", "x", 2},
    {"c = 1; x = c ? 1 : 2;", "x", 1},
    {"c = 0; x = c ? 1 : 2.5;", "x", 2},
    {"c = 3; a = 4; b = 9; x = c > 2 ? a : b;", "x", 4},
    {"c = 1; x = (c ? 10 : 20) + 3;", "x", 13},
    {"c = 0; d = c ? 1.5 : 2; x = d * 2;", "x", 4},
    {"c = 1; d = c ? 1.5 : 2; x = d * 2;", "x", 3},
    // Assignments and compound operators.
    {"a = b = 3;", "a", 3},
    {"a = b = 3;", "b", 3},
    {"x = 5; x += 3;", "x", 8},
    {"x = 5; x -= 7;", "x", -2},
    {"x = 5; x *= 3;", "x", 15},
    {"x = 17; x /= 5;", "x", 3},
    {"x = 17; x %= 5;", "x", 2},
    {"x = 3; x <<= 2;", "x", 12},
    {"x = -16; x >>= 2;", "x", -4},
    {"i = 1.5;", "i", 1},
    {"i = -1.75;", "i", -1},
    {"i = 1; i += 1.5;", "i", 2},
    {"d = 2.5; i = d;", "i", 2},
    {"ch = 300; x = ch;", "x", 44},
    {"fl = 1.5; x = fl * 2;", "x", 3},
    // "&=", "|=" and "^=" are no words of the lexer: "&" then "=".
    {"x = 12; y = 10; x & (x = y);", "x", 10},
    // Pointers: "+" counts elements, "+=" bytes.
    {"p = arr; q = p + 2; n = q; m = p; x = n - m;", "x", 8},
    {"p = arr; q = p; q += 2; n = q; m = p; x = n - m;", "x", 2},
    {"p = arr; q = p; q++; n = q; m = p; x = n - m;", "x", 1},
    {"arr[1] = 5; arr[2] = arr[1] + 1; x = arr[2];", "x", 6},
    {"i = 3; arr[i] = 9; x = arr[3];", "x", 9},
    {"mat[1][2] = 7; p = mat; x = p[6];", "x", 7},
    {"i = 1; n = 2; mat[i][n] = 8; x = mat[1][2];", "x", 8},
    {"p = arr; *p = 4; x = arr[0];", "x", 4},
    {"p = arr; *(p + 1) = 5; x = arr[1];", "x", 5},
    {"p = arr; p[3] = 6; i = 3; x = p[i];", "x", 6},
    {"p = &arr[2]; *p = 11; x = arr[2];", "x", 11},
    {"p = arr; q = arr; x = (p == q) + 1;", "x", 2},
    // Unary and postfix operators.
    {"a = 5; x = -a;", "x", -5},
    {"a = 5; x = !a;", "x", 0},
    {"x = !0;", "x", 1},
    {"a = 5; x = ~a;", "x", -6},
    {"x = ~~5;", "x", 5},
    {"a = 5; x = a++;", "x", 5},
    {"a = 5; x = a++;", "a", 6},
    {"a = 5; x = ++a;", "x", 6},
    {"a = 5; x = a--;", "a", 4},
    {"a = 5; a++;", "a", 6},
    {"x = +3;", "x", 3},
    // Casts, sizeof and numbers.
    {"x = (int)2.9;", "x", 2},
    {"x = (int)-2.9;", "x", -2},
    {"d = (double)3; x = d * 2;", "x", 6},
    {"x = sizeof(int);", "x", 4},
    {"x = sizeof(double);", "x", 8},
    {"x = sizeof(arr);", "x", 16},
    {"x = sizeof(mat[1]);", "x", 16},
    {"x = sizeof(fl * 2);", "x", 8},
    {"x = sizeof(int&);", "x", 4},
    {"x = sizeof(\"abcdef\");", "x", 4},
    {"x = 010;", "x", 8},
    {"x = 0x10;", "x", 16},
    {"x = 4294967295;", "x", -1},
    {"d = 1.5; x = d * 2;", "x", 3},
    {"fl = 1.5; d = fl + 1; x = d * 2;", "x", 5},
    // Character constants.
    {"x = 'a';", "x", 97},
    {"x = '\\0';", "x", 0},
    {"x = '\\101';", "x", 65},
    {"x = '\\n';", "x", 10},
    {"x = '\\a';", "x", 97},
    {"x = '\\\\';", "x", 92},
    // The comma operator keeps the last value.
    {"x = (1, 2, 3);", "x", 3},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExprRun, ::testing::ValuesIn(kRunCases));

struct ErrorCase {
    const char* code;
    // In this table, 1 goes with text that cannot be parsed, such as a missing bracket or a
    // malformed number, and 4 with text that parses but has unsuitable operands, types or names.
    int errorClass;
    const char* message;
};
// Test listings show the case's code, not its bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.code;
}

class ExprError : public ExprHarness, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ExprError, IsRefusedWithItsText) {
    const ErrorCase& c = GetParam();
    Globals(kGlobals);
    // Adds two structures with different types, so that copying t into s can be refused as
    // incompatible. They are declared only here because the value and opcode cases do not use
    // them.
    Globals("struct S { int a; int b; } s; struct T { int a; } t;");
    EXPECT_FALSE(Compile(c.code)) << c.code;
    // The class is checked apart from the text, so a message that moves to another class fails
    // here even when its wording is unchanged.
    EXPECT_EQ(scErrorNo, c.errorClass) << c.code;
    EXPECT_EQ(Error(), c.message) << c.code;
}

// The texts are compared whole, so the space at the end of "Illegal cast " counts. A leading 0
// selects octal, which is why 08 is refused for its digit, and neither exponents nor an f suffix
// belong to a number. A second conditional in the last branch needs parentheses. Adding to a
// pointer works, but subtracting from one is refused. For a missing member function the message is
// built from the argument types, so s.f(1) is reported as f(int).
const ErrorCase kErrorCases[] = {
    {"x = 5 / 0;", 4, "Division by zero"},
    {"x = 5 % 0;", 4, "Division by zero"},
    {"x = 5.0 / 0.0;", 4, "Division by zero"},
    {"3 = x;", 4, "Invalid lvalue in assignment"},
    {"x = d % 2;", 4, "Invalid operands to binary %"},
    {"x = 1 | d;", 4, "Invalid operands to binary |"},
    {"x = c ? 1 : 2 ? 3 : 4;", 1, "Invalid expression separator :`?'"},
    {"x = c ? 1 ;", 1, "`:' expected"},
    {"x = p - 1;", 4, "Invalid pointer operation"},
    {"x = p + d;", 4, "Invalid 2nd argument to operator+"},
    {"x = 1.5f;", 1, "nondigits in number and not hexadecimal"},
    {"x = 1e3;", 1, "nondigits in number and not hexadecimal"},
    {"x = 08;", 1, "nondigits in number and not hexadecimal"},
    {"x = 0x;", 1, "nondigits in number and not hexadecimal"},
    {"x = 'ab';", 1, "too long character constant"},
    {"x = zz;", 4, "`zz' undeclared"},
    {"x = new;", 1, "Parse error at new"},
    {"x = ;", 1, "Invalid expression separator `;'"},
    {"x = *x;", 4, "Not a pointer or table"},
    {"x = x[1];", 4, "Indexing not table or pointer"},
    {"x = !1.5;", 4, "Invalid operand to unary !"},
    {"x = ~d;", 4, "Invalid operand to unary ~"},
    {"x = 5++;", 4, "Invalid lvalue in increment"},
    {"x = --5;", 4, "Invalid lvalue in decrement"},
    {"x = &5;", 4, "Not a lvalue to unary &"},
    {"x = (char)x;", 4, "Illegal cast "},
    {"p = d;", 4, "Illegal cast from floating to pointer"},
    {"x = typeof();", 1, "typeof() requires type or variable"},
    {"x = sizeof(int;", 1, "`;' instead of `)'"},
    {"x = (1 + 2;", 1, "`)' expected"},
    {"x = arr[1;", 1, "`]' expected"},
    {"x = a b;", 1, "Parse error at b"},
    {"x = 1 {", 1, "Invalid expression separator :`{'"},
    {"k = 1;", 4, "const value cannot change"},
    {"x = s + 1;", 4, "Invalid operands to +"},
    {"x = 1 + s;", 4, "Invalid argument to operator +"},
    {"x = a || s;", 4, "Invalid argument to operator ||"},
    {"s = t;", 4, "Incompatible struct in copy."},
    {"s = 1;", 4, "Invalid operands to ="},
    {"s += t;", 4, "Invalid operands to +="},
    {"x = -s;", 4, "Invalid operand to -"},
    {"x = s[1];", 4, "Invalid operands to []"},
    {"x = s.q;", 4, "`q' is not a member of `s'"},
    {"x = x.m;", 4, "not a struct or script in binary `.'"},
    {"x = x->m;", 4, "Not a pointer in `->'"},
    {"x = s.f(1);", 4, "f(int) is not a function member of `s'."},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExprError, ::testing::ValuesIn(kErrorCases));

// Identities emit nothing; everything else emits its instruction once.
struct ShapeCase {
    const char* code;
    int opcode;
    // The exact number of occurrences, so 0 states that the opcode must be absent and 1 also rules
    // out duplicates.
    int count;
};
// Test listings show the case's code, not its bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.code;
}

class ExprShape : public ExprHarness, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ExprShape, EmitsTheInstructions) {
    const ShapeCase& c = GetParam();
    Globals(kGlobals);
    ASSERT_TRUE(Compile(c.code)) << scErrorMsg;
    // Counting starts at bodyAt, the place where the compiled statement's own code begins, and
    // covers opcodes only, not operands or order.
    EXPECT_EQ(Count(Opcodes(bodyAt), c.opcode), c.count) << c.code;
}

// In 1 + 2 + y the constants fold to 3, which leaves one ADD. The step in p + 2 is known while
// compiling and needs no MUL, but p + i has to multiply i by the element size at run time.
// Inequality contains a NOT. The remainder by 0x7fffffff is dropped in a plain expression yet
// still emitted for the compound form, so the two forms are not simplified alike. Only the
// unsigned division carries an OPTIONS prefix.
const ShapeCase kShapeCases[] = {
    {"x = 1 + 2 + y;", scop_ADD, 1}, {"x = y + 0 + z;", scop_ADD, 1},   {"x <<= 0;", scop_SHL, 0},
    {"x <<= 1;", scop_SHL, 1},       {"x *= 1;", scop_MUL, 0},          {"x += 0;", scop_ADD, 0},
    {"x += 0.0;", scop_ADD, 0},      {"x %= 0x7fffffff;", scop_MOD, 1}, {"y = x % 0x7fffffff;", scop_MOD, 0},
    {"y = x & -1;", scop_AND, 0},    {"y = x != z;", scop_NOT, 1},      {"y = 5 || 0;", scop_JMP, 1},
    {"y = 0 || 0;", scop_JMP, 0},    {"x = 8 / 4 / 2;", scop_DIV, 0},   {"u = u / 2;", scop_OPTIONS, 1},
    {"x = x / 2;", scop_OPTIONS, 0}, {"p = p + 2;", scop_MUL, 0},       {"p = p + i;", scop_MUL, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExprShape, ::testing::ValuesIn(kShapeCases));

class ExprTest : public ExprHarness {};

TEST_F(ExprTest, FoldedConstantsKeepTheirClass) {
    Globals(kGlobals);
    scSrc = Source("1.5 < 2.5;");
    // The expression readers start from the current word, so the first one has to be fetched
    // before each call.
    sciNextWord();
    scValue v{};
    sciReadExpression(&v, true);
    // A folded comparison of two doubles gives the double 1.0, not an int, so the class of the
    // operands survives folding.
    ASSERT_TRUE(scvalIsImmediateOf(&v, valDOUBLE));
    EXPECT_EQ(scadrDouble(v.adr), 1.0);

    scSrc = Source("2 * 3 - 4 ;");
    sciNextWord();
    // A true result means that the whole expression folded: 2 * 3 - 4 leaves the int 2 in the
    // first payload word.
    ASSERT_TRUE(sciReadConstExpression(&v));
    EXPECT_TRUE(scvalIsImmediateOf(&v, valINT));
    EXPECT_EQ(int32_t(v.adr.payload[0]), 2);

    // Reading x needs code, so the attempt fails. The position is remembered to show that a failed
    // attempt leaves nothing behind in the code buffer.
    int32_t before = scCodePos;
    scSrc = Source("x + 1 ;");
    sciNextWord();
    EXPECT_FALSE(sciReadConstExpression(&v));
    EXPECT_EQ(scCodePos, before); // the code is taken back
}

TEST_F(ExprTest, DeclarationsTakeConstantExpressions) {
    Globals("int v[2 + 3]; int w[sizeof(double) * 2];");
    // 2 + 3 gives 5 ints of 4 bytes, 20 in all. For w, sizeof(double) * 2 gives 16 ints, 64 bytes.
    EXPECT_EQ(sctypSizeOf(&Find("v")->type), 20);
    EXPECT_EQ(sctypSizeOf(&Find("w")->type), 64);
}

TEST_F(ExprTest, TypeofGivesTheTypeText) {
    Globals("char* s; char* t; double d;");
    ASSERT_TRUE(Compile("s = typeof(int*); t = typeof(d);")) << scErrorMsg;
    std::string area(scConsts.data, size_t(scConsts.length));
    // The explicit length keeps the closing zero in the search text, so the match has to end where
    // the type text ends. Without it, "int*" would also be found at the start of a longer text.
    EXPECT_NE(area.find(std::string("int*\0", 5)), std::string::npos);
    EXPECT_NE(area.find(std::string("double\0", 7)), std::string::npos);
}

TEST_F(ExprTest, StringConstantsArePlacedOnce) {
    Globals("char* s; char* t; int x;");
    ASSERT_TRUE(Compile("s = \"ab\\n\"; t = \"ab\\n\"; x = s[2];")) << scErrorMsg;
    ASSERT_TRUE(Run());
    // The pointers themselves are compared, so equal strings must share one address and not merely
    // have equal contents.
    EXPECT_EQ(Int("s"), Int("t"));
    // Element 2 follows 'a' and 'b' and is the newline, code 10, so the escape was turned into a
    // single character.
    EXPECT_EQ(Int("x"), 10);
}

TEST_F(ExprTest, StructuresCopyWholeAndReachTheirMembers) {
    Globals(
        "struct S { int a; char c; int b; } s1; S s2; struct P { int v; } p1; P p2; S* ps; int x; int y;");
    ASSERT_TRUE(
        Compile("s1.a = 1; s1.c = 2; s1.b = 3; s2 = s1; ps = &s2; x = ps->a + ps->c * 10 + s2.b * 100;"
                "p1.v = 7; p2 = p1; y = p2.v;"))
        << scErrorMsg;
    ASSERT_TRUE(Run());
    // Each member fills its own decimal digit: 1 + 2 * 10 + 3 * 100 = 321. A member that was lost
    // or read at a wrong offset can be told from the digit that changed. Reading a and c through
    // ps and b through s2 covers both ways of access.
    EXPECT_EQ(Int("x"), 321);
    EXPECT_EQ(Int("y"), 7);
    std::vector<int> ops = Opcodes(bodyAt);
    EXPECT_EQ(Count(ops, scop_COPY), 1); // the 12-byte copy; the 4-byte one is a MOV
}

TEST_F(ExprTest, RegistersAreGivenBackWithinALongExpression) {
    Globals("int x; int y;");
    std::string text = "y = 1; x = y";
    // Each term needs a temporary for y * 2, and 400 of them exceed the registers that can be
    // allocated. The text therefore compiles only when each temporary is released after its
    // addition. The sum is 1 + 400 * 2 = 801.
    for (int i = 0; i < 400; ++i)
        text += " + y * 2";
    text += ";";
    ASSERT_TRUE(Compile(text.c_str())) << scErrorMsg;
    ASSERT_TRUE(Run());
    EXPECT_EQ(Int("x"), 801);
}

} // namespace
