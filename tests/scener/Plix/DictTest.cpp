// Dictionaries: hiding, lookup, scope exit and qualified member names.
#include "CompileMemory.h"
#include "Declare.h"
#include "Dict.h"
#include "Encoder.h"
#include "Preproc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Stands in for the expression compiler: numbers joined by "+" or "-".
void SumOfNumbers(scValue* out) {
    int32_t sum = 0, sign = 1;
    for (;;) {
        // When the text ends where a number is due, the function returns without writing a result.
        if (!lexNext(scSrc)) return;
        sum += sign * std::atoi(scSrc->lexeme);
        if (!lexNext(scSrc)) break;
        if (std::strcmp(scSrc->lexeme, "+") == 0) {
            sign = 1;
        } else if (std::strcmp(scSrc->lexeme, "-") == 0) {
            sign = -1;
        } else {
            // The token that ends the sum, such as the bracket after an array size, belongs to the
            // caller and is put back for it to read.
            lexRestorePosition(scSrc);
            break;
        }
    }
    scvalMakeInt(out, sum);
}

// Builds a fresh compiler state for each test. The registry is emptied before anything is
// allocated, so that TearDown releases what this test made, and the source and tables are set up
// before a declaration can be read.
class DictTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scmemForgetAll();
        scErrorNo = 0;
        scSrc = scsrcFromText("x");
        scdicBegin();
        sccodeBegin();
        scsConstantExpression = SumOfNumbers;
    }
    void TearDown() override {
        // Cleared before the compile memory is released, so that the global does not keep a
        // pointer into freed blocks.
        scSrc = nullptr;
        scmemFreeAll();
    }
    // Returns the names from front to back, with "-" for a symbol without one, so that the order
    // can be compared as a whole.
    static std::vector<std::string> Names(const scDict* d) {
        std::vector<std::string> out;
        for (scSymbol* s = scdicFirst(d); s; s = s->next)
            out.push_back(s->name ? s->name : "-");
        return out;
    }
};

// New symbols go to the front and a search stops at the first match, so the latest declaration
// wins. A search may also start in the middle of the list: from first it cannot see the later "a".
// Once second is unlinked, the older symbol is visible again.
TEST_F(DictTest, LaterDeclarationsHideEarlierOnes) {
    scDict* d = scdicNew();
    scSymbol* first = scdicAdd(d, "a", 4, 0, nullptr);
    scSymbol* second = scdicAdd(d, "a", 8, 0, "text");
    scdicAdd(d, "B", 12, 0, nullptr);
    EXPECT_EQ(scdicFind(scdicFirst(d), "a"), second);
    EXPECT_EQ(scdicFind(first, "a"), first);
    EXPECT_EQ(scdicFind(scdicFirst(d), "b"), nullptr) << "names are case-sensitive";
    EXPECT_STREQ(second->text, "text");
    EXPECT_EQ(second->adr.address, 8);
    EXPECT_EQ(scdicUnlink(d, "a"), second);
    EXPECT_EQ(scdicFind(scdicFirst(d), "a"), first);
    scSymbol* back = scsymNew("z");
    // Adding at the back gives a symbol the lowest precedence; the order becomes B, a, z.
    scdicAddBack(d, back);
    EXPECT_EQ(Names(d), (std::vector<std::string>{"B", "a", "z"}));
    scdicFree(d);
}

TEST_F(DictTest, ScopeExitPopsToTheStopSymbol) {
    scSymbol* global = scdicAdd(scSymbols, "g", 4, 0, nullptr);
    scdicAdd(scSymbols, "p", 8, 0, nullptr);
    scdicAdd(scSymbols, "g", -4, 0, nullptr); // a local hides the global
    EXPECT_EQ(scdicFind(scdicFirst(scSymbols), "g")->adr.address, -4);
    static std::vector<std::string> popped;
    popped.clear();
    // Symbols are removed from the front until the stop symbol is reached, which itself stays. The
    // newest goes first, so the local "g" is handed over before "p". The callback owns each symbol
    // it gets, and it has to copy the name before freeing.
    scdicPopUntil(scSymbols, global, [](scSymbol* s) {
        popped.push_back(s->name);
        scdicFreeSymbol(s);
    });
    EXPECT_EQ(popped, (std::vector<std::string>{"g", "p"}));
    EXPECT_EQ(scdicFirst(scSymbols), global);
}

// Freeing a symbol also walks its parameter string, so a damaged string shows up here, as an
// internal error with number 255 rather than as a fault in the source.
TEST_F(DictTest, MalformedParameterStringIsAnInternalError) {
    scSymbol* s = scsymNew("f");
    s->type.params = "(zz)";
    try {
        scdicFreeSymbol(s);
        FAIL();
    } catch (const scCompileAbort&) {
        EXPECT_EQ(scErrorNo, 255);
        EXPECT_NE(std::strstr(scErrorMsg, "Internal compiler error at function params!"), nullptr);
    }
    scSymbol* ok = scsymNew("g");
    // A well-formed list holds numbers, a second number after "=" where there is one, and "..." at
    // the end. Other declarator characters may stand before and after the parentheses.
    ok->type.params = "*(1,2=3,...)&";
    scdicFreeSymbol(ok);
}

TEST_F(DictTest, ThisStartsEmptyAndQualifiedNamesResolve) {
    EXPECT_STREQ(scThis.name, "this");
    EXPECT_STREQ(scThis.type.params, "*");
    EXPECT_EQ(scCurrentStruct(), nullptr);
    EXPECT_FALSE(scInsideStruct());
    // struct A { struct B { int f; }; }
    scSymbol* a = scdicAdd(scTypes, "A", -1, typSTRUCT, nullptr);
    a->adr.flags = adrTYPENAME;
    scSymbol* b = scsymNew("B");
    b->adr.flags = adrTYPENAME;
    b->type.flags = typSTRUCT;
    b->enclosing = a;
    a->type.main = b;
    scSymbol* f = scsymNew("f");
    b->type.main = f;
    char name[] = "A.B.f";
    scSymbol* owner = nullptr;
    // The name is shortened in place, which is why it has to be a writable array. The owner
    // becomes the innermost structure, so "A.B.f" leaves "f" with B. A name without a dot changes
    // neither argument.
    getStructMemberFromName(name, &owner);
    EXPECT_STREQ(name, "f");
    EXPECT_EQ(owner, b);
    char plain[] = "x";
    owner = nullptr;
    getStructMemberFromName(plain, &owner);
    EXPECT_STREQ(plain, "x");
    EXPECT_EQ(owner, nullptr);
}

// Asking twice for the same symbol gives the same id. An id is tied to its kind, so one made for a
// value is refused as a symbol, just like an id that was not handed out.
TEST_F(DictTest, RecordIdsAreCompileLocal) {
    scSymbol* s = scsymNew("a");
    uint32_t id = screcSymbolId(s);
    EXPECT_EQ(screcSymbolId(s), id);
    EXPECT_EQ(screcSymbol(id), s);
    scValue* v = scvalNew();
    uint32_t vid = screcValueId(v);
    EXPECT_EQ(screcValue(vid), v);
    EXPECT_THROW(screcSymbol(vid), scCompileAbort);
    EXPECT_THROW(screcSymbol(9999), scCompileAbort);
}

// ---- Declarations ----

class DeclareTest : public DictTest {
  protected:
    static void Source(const char* text) {
        scSrc = scsrcFromText(text);
        --scSrc->last; // without the sentinel line
    }
    // Reads declarations until the text ends; the last symbol read, or the error as "!message".
    static std::string Run(const char* text, scSymbol** last = nullptr) {
        // Types stay known between calls within a test, so one call may declare a structure and
        // the next use it. An empty result means success, either with no symbol read or with a
        // symbol that has no declarator string.
        Source(text);
        scErrorNo = 0;
        scErrorMsg[0] = 0;
        try {
            scSymbol* s = nullptr;
            for (;;) {
                scSymbol* d = scsymReadDeclaration();
                if (!d) break;
                s = d;
                // Takes the token that follows the declaration, such as the semicolon, so that the
                // next round starts on fresh text.
                if (!lexNext(scSrc)) break;
            }
            if (last) *last = s;
            return s && s->type.params ? s->type.params : "";
        } catch (const scCompileAbort&) {
            // The message has a prefix of varying content; the text after "Error :" is what the
            // tables list. Without that mark the whole message is returned, so that an unusual
            // failure stays readable.
            const char* m = std::strstr(scErrorMsg, "Error :");
            return std::string("!") + (m ? m + 7 : scErrorMsg);
        }
    }
    // Yields null both for an unknown structure and for a missing member. Callers that follow the
    // pointer directly rely on the declaration having succeeded.
    static scSymbol* Member(const char* structName, const char* member) {
        scSymbol* s = scdicFind(scdicFirst(scTypes), structName);
        return s ? scdicFind(s->type.main, member) : nullptr;
    }
};

// The string is read from the name outwards: "int *a[10]" gives "[10]*", an array of ten pointers,
// while "int (*p)[10]" gives "*[10]", a pointer to an array. Array sizes are computed before they
// are stored, so [2+3] becomes [5]. Results of 0 and -1 are refused alike.
TEST_F(DeclareTest, DeclaratorStrings) {
    struct Case {
        const char* text;
        const char* result; // the type string, or "!" and the message
    } cases[] = {
        {"int **p;", "**"},
        {"int *a[10];", "[10]*"},
        {"int (*p)[10];", "*[10]"},
        {"int m[3][4];", "[3][4]"},
        {"int a[2+3];", "[5]"},
        {"int x;", ""},
        {"int a[];", "![] is illegal in Plix. Sorry :-("},
        {"int a[0];", "!Constant integer array size expected"},
        {"int a[2-3];", "!Constant integer array size expected"},
        {"int a[4;", "!`]' expected instead of `;'"},
        {"int &*p;", "!invalid reference"},
        {"int ((p));", "!Parse error at `('"},
        {"int x y;", "!Parse error at y"},
        {"long x;",
         "!Type long is a 64bit long, yet not supported. \n(if you need 32-bit long, use int instead)"},
        {"union U x;", "!Sorry.Unions not implemented yet"},
        {"enum E x;", "!Sorry.Enums not implemented yet"},
        {"unsigned float f;", "!Only char,short and int can be unsigned"},
        {"signed unsigned x;", "!Declare both signed and unsigned?"},
        {"int f(int a, int a);", "!Parameters 1 and 2 has the same name 'a'"},
        {"int f(int a, ... , int b);", "!Parse error at ,"},
        {"int f(int a, 5);", "!Parameter declaration expected at 5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.text), c.result) << c.text;
    }
}

TEST_F(DeclareTest, FunctionsParametersAndDefaults) {
    scSymbol* f = nullptr;
    Run("char* f(int a, double b = 2);", &f);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "f");
    EXPECT_EQ(sctypText(&f->type, f->name), "char* f(int,double)");
    std::vector<std::string> names;
    std::vector<int32_t> defaults;
    // A parameter without a default comes with a null value, recorded as -1. The default of b is
    // still the integer 2 even though b is a double: as a double its low word would be 0. No
    // conversion has taken place at this stage.
    sctypForEachParameter(&f->type, [&](scSymbol* p, scValue* d) {
        names.push_back(p->name);
        defaults.push_back(d ? int32_t(d->adr.payload[0]) : -1);
    });
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(defaults, (std::vector<int32_t>{-1, 2}));
    Run("int& g();", &f);
    // Parentheses come first and the reference after them: a function whose result is a reference.
    EXPECT_STREQ(f->type.params, "()&");
    Run("int h(char* s, ...);", &f);
    EXPECT_EQ(sctypText(&f->type, "h"), "int h(char*,...)");
    Run("unsigned u;", &f);
    EXPECT_EQ(f->type.cls, valINT);
    EXPECT_TRUE(f->type.flags & typUNSIGNED);
    // A parenthesis that does not open a parameter list stays for the definition.
    Source("int x(5);");
    scSymbol* x = scsymReadDeclaration();
    // Since 5 is not a parameter declaration, the list is not taken as part of the type, and the
    // parenthesis is the next token to be read.
    EXPECT_EQ(x->type.params, nullptr);
    ASSERT_TRUE(lexNext(scSrc));
    EXPECT_STREQ(scSrc->lexeme, "(");
}

// Integers are aligned to 4: c takes byte 0, i moves to 4 and d follows at 8. That makes 9 bytes,
// rounded up to 12 for the whole structure. The member function takes no room.
TEST_F(DeclareTest, StructuresLayOutTheirMembers) {
    EXPECT_EQ(Run("struct S { char c; int i; char d; void f(); };"), "");
    EXPECT_EQ(Member("S", "c")->adr.address, 0);
    EXPECT_EQ(Member("S", "i")->adr.address, 4);
    EXPECT_EQ(Member("S", "d")->adr.address, 8);
    EXPECT_EQ(Member("S", "f")->adr.flags, adrCODE | adrIMMEDIATE);
    EXPECT_EQ(Member("S", "i")->enclosing, scdicFind(scdicFirst(scTypes), "S"));
    EXPECT_EQ(scThis.type.main, nullptr) << "this is restored";
    scSymbol* v = nullptr;
    EXPECT_EQ(Run("S s;", &v), "");
    EXPECT_EQ(sctypSizeOf(&v->type), 12);
    // class and access labels change nothing.
    EXPECT_EQ(Run("class C { public: char a; private: fixed f; };"), "");
    // A fixed member is not aligned: it follows the char at offset 1, and the size stays 1 + 4 = 5
    // with no padding at the end.
    EXPECT_EQ(Member("C", "f")->adr.address, 1);
    EXPECT_EQ(Run("C c;", &v), "");
    EXPECT_EQ(sctypSizeOf(&v->type), 5);
    // A pointer to the structure itself, its constructor and destructor, operators and overloads.
    EXPECT_EQ(Run("struct L { L* next; L(int a); ~L(); int operator <<= (int a); void g(int a); void "
                  "g(double a); };"),
              "");
    EXPECT_NE(Member("L", "~L"), nullptr);
    EXPECT_NE(Member("L", "L"), nullptr);
    EXPECT_NE(Member("L", "operator<<="), nullptr);
    EXPECT_EQ(Member("L", "L")->type.cls, valVOID);
}

// Containing a structure by value needs its complete size, so S inside itself is refused, also as
// an array element or through a nested structure. Overloads are told apart by parameter types, not
// names, so f(int a) and f(int b) clash.
TEST_F(DeclareTest, StructureRefusals) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"struct S { int a; S s; };", "recursive declaration (struct 'S' inside itself)"},
        {"struct S { int a; S arr[2]; };", "recursive declaration (struct 'S' inside itself)"},
        {"struct S { int a; struct T { S s; }; };", "recursive declaration (struct 'S' inside itself)"},
        {"struct F; struct G { F f; };", "struct 'F' not fully specified"},
        {"struct S { void f(int a); void f(int b); };", "member `f' already in structure"},
        {"struct S { int a; char a; };", "member `a' already in structure"},
        {"struct S { int f(), g(); };", "function can be declared one at a time!"},
        {"struct S { import void f() { } };",
         "What? You want to define function `f'? It's already imported!"},
        {"struct S { import int x; };", "A member variable (x) cannot be imported"},
        {"struct S { int 5; };", "Invalid identifier `5' in declaration"},
        {"struct S { nothing x; };", "not a type in type definition"},
        {"struct S { int; };", "member name not specified in struct declaration"},
        {"struct { int a; };", "Identifier required in struct declaration"},
        {"struct S { int a; }; struct S { int b; };", "duplicate definition of `S'"},
        {"struct S { int operator (float)(); };", "invalid operator function"},
        {"script X { int a; int a; };", "member `a' already in script"},
        {"script X { void f() { } };", "What? You want to define function `f'? It'll come in the script!"},
        {"script X { script Y { int a; }; };", "script cannot be a member of script"},
        {"struct S { int a; }; script S { int a; };", "`S' already defined as non-script"},
    };
    for (const Case& c : cases) {
        // Most rows declare a structure named S, so the dictionaries are started afresh; otherwise
        // a row would fail as a duplicate of an earlier one.
        scdicBegin();
        EXPECT_EQ(Run(c.text), std::string("!") + c.message) << c.text;
    }
}

// A pointer has a fixed size, so F may still be incomplete in G, and n follows at 4. The second
// text completes the same F, after which H can hold it by value.
TEST_F(DeclareTest, ForwardStructuresServeThroughPointers) {
    EXPECT_EQ(Run("struct F; struct G { F* f; int n; };"), "");
    EXPECT_EQ(Member("G", "n")->adr.address, 4);
    EXPECT_EQ(Run("struct F { int a; }; struct H { F f; };"), "");
}

// Script members start at offset 12 and take one 4-byte slot each, functions included. Functions
// of a nested structure also get slots in X, under dotted names: a 12, N.f 16, N.g 20, b 24, h 28,
// which makes 32 in total. The data member N.d gets none and keeps its offset 0 within N.
TEST_F(DeclareTest, ScriptMembersTakeSlots) {
    EXPECT_EQ(Run("script X { int a; struct N { void f(); void g(); int d; }; int b; void h(); };"), "");
    EXPECT_EQ(Member("X", "a")->adr.address, 12);
    EXPECT_EQ(Member("X", "N.f")->adr.address, 16);
    EXPECT_EQ(Member("X", "N.g")->adr.address, 20);
    EXPECT_EQ(Member("X", "b")->adr.address, 24);
    EXPECT_EQ(Member("X", "h")->adr.address, 28);
    EXPECT_EQ(Member("X", "b")->adr.flags, adrSCRIPT);
    scSymbol* n = Member("X", "N");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->adr.flags, adrTYPENAME | adrSCRIPT);
    EXPECT_EQ(scdicFind(n->type.main, "f")->adr.address, 16);
    EXPECT_EQ(scdicFind(n->type.main, "d")->adr.address, 0);
    scSymbol* v = nullptr;
    Run("X x;", &v);
    EXPECT_EQ(sctypSizeOf(&v->type), 32);
}

// The name is rebuilt from tokens, so spaces in the source vanish: "( int )" and "(int)" name the
// same operator. A conversion to float and the && operator are refused.
TEST_F(DeclareTest, OperatorNames) {
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {{"+", "operator+"},
                 {"<<=", "operator<<="},
                 {"( )", "operator()"},
                 {"( int )", "operator(int)"},
                 {"(char *)", "operator(char*)"},
                 {"[ ]", "operator[]"},
                 {"[]", "operator[]"},
                 {"==", "operator=="},
                 {"( float )", "!invalid operator function"},
                 {"&&", "!invalid operator function"}};
    for (const Case& c : cases) {
        Source(c.text);
        std::string got;
        try {
            got = scsReadOperatorName();
        } catch (const scCompileAbort&) {
            const char* m = std::strstr(scErrorMsg, "Error :");
            got = std::string("!") + (m ? m + 7 : scErrorMsg);
            // Reset so that the error of this row does not carry over into the next one.
            scErrorNo = 0;
        }
        EXPECT_EQ(got, c.name) << c.text;
    }
}

// A group that starts with a number sets the dispatcher, and any other group is the import name.
// This makes "(-1)" the name "-1", while "(3-5)" is computed to -2 and refused as out of range, as
// is 16. Parentheses within a name are matched, so operator+=(char*) survives whole. Without a
// number the dispatcher is 0.
TEST_F(DeclareTest, ImportAttribute) {
    struct Case {
        const char* text;
        int dispatcher;
        const char* name; // null for none, "!" and the message for an error
    } cases[] = {
        {"(3)(Host.Fn) int", 3, "Host.Fn"},
        {"(-1)", 0, "-1"},
        {"(operator+=(char*))", 0, "operator+=(char*)"},
        {"(1)", 1, nullptr},
        {"(16)", 0, "!The number 16 exceeded the maximum number (16) of dispatchers"},
        {"(3-5)", 0, "!The number -2 exceeded the maximum number (16) of dispatchers"},
        {"(1)(2)", 0, "!Dispatcher descriptor repeated more than once"},
        {"(a)(b)", 0, "!Function already has an import name 'a'"},
        {"(Host. Fn)", 0,
         "!Import name cannot contain spaces nor new-line characters (possibly thou hast ')' omited)"},
        {"(2 x)", 0, "!`)' expected instead of `x'"},
    };
    for (const Case& c : cases) {
        Source(c.text);
        scErrorNo = 0;
        try {
            char* name = nullptr;
            int d = scsReadImportSpec(&name);
            EXPECT_EQ(d, c.dispatcher) << c.text;
            if (c.name)
                EXPECT_STREQ(name, c.name) << c.text;
            else
                EXPECT_EQ(name, nullptr) << c.text;
        } catch (const scCompileAbort&) {
            const char* m = std::strstr(scErrorMsg, "Error :");
            // A row that expects no name has null here; comparing with the empty text then makes
            // an unexpected error fail and print its message.
            EXPECT_EQ(std::string("!") + (m ? m + 7 : scErrorMsg), c.name ? c.name : "") << c.text;
        }
    }
}

TEST_F(DeclareTest, ImportedMembersAndTableEntries) {
    EXPECT_EQ(Run("struct S { import(2) void f(int a); import(Host.G) int g(); };"), "");
    scSymbol* f = Member("S", "f");
    EXPECT_EQ(f->adr.flags, adrIMPORT | adrABSOLUTE);
    EXPECT_EQ(f->adr.payload[0], 2u);
    // The address stays -1 until the symbol enters the import table. The 8 parameter bytes are the
    // hidden this and the int.
    EXPECT_EQ(f->adr.address, -1);
    EXPECT_EQ(f->paramBytes, 8);
    scsymAddImport(f, nullptr);
    scsymAddImport(f, nullptr); // once only
    // An entry is the padded name, a slot word and a parameter word, and the address points to the
    // slot. "S.f" with its terminator fills 4 bytes, so the slot is at 4 and the entry ends at 12;
    // the second call leaves that unchanged.
    EXPECT_EQ(f->adr.address, 4);
    scSymbol* g = Member("S", "g");
    EXPECT_STREQ(g->importName, "Host.G");
    scsymAddImport(g, scdicFind(scdicFirst(scTypes), "S"));
    // The structure's name is put before the import name as well: "S.Host.G" with its terminator
    // is 9 bytes, padded to 12. Starting at 12, this puts the slot at 24 and the end of the entry
    // at 32, where the next one begins.
    EXPECT_EQ(g->adr.address, 24);
    // A global variable named "ab": its name, padding, slot word 0 and -1 for a variable.
    scSymbol* v = scsymNew("ab");
    v->adr.flags = adrIMPORT | adrABSOLUTE;
    v->type = sctypOfClass(valINT);
    scsymAddImport(v, nullptr);
    EXPECT_EQ(v->adr.address, 36);
    std::vector<uint8_t> tail(scImports.data + 32, scImports.data + scImports.length);
    EXPECT_EQ(tail, (std::vector<uint8_t>{'a', 'b', 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(std::string(scImports.data), "S.f");
    EXPECT_EQ(std::string(scImports.data + 12), "S.Host.G");
    // Adding the same symbol again is harmless, but a different symbol with a name already in the
    // table is refused.
    scSymbol* again = scsymNew("ab");
    again->adr.flags = adrIMPORT | adrABSOLUTE;
    try {
        scsymAddImport(again, nullptr);
        FAIL();
    } catch (const scCompileAbort&) {
        EXPECT_NE(std::strstr(scErrorMsg, "Duplicate import name 'ab' for symbol 'ab'"), nullptr);
    }
}

} // namespace
