// Types, layouts, type texts, conversions and the shared arithmetic core.
#include "Arith.h"
#include "CompileMemory.h"
#include "Dict.h"
#include "Encoder.h"
#include "Preproc.h"
#include "Vars.h"
#include "support/PlixTestRun.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

namespace {

// The compiler works on global state, so each test starts with fresh compile memory, a dummy
// source text, a new dictionary and an empty code buffer. Tests of code that emits instructions
// can therefore count on offsets that start at 0.
class TypesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scmemForgetAll();
        scErrorNo = 0;
        scErrorMsg[0] = 0;
        scSrc = scsrcFromText("x");
        scdicBegin();
        sccodeBegin();
    }
    void TearDown() override {
        // The pointer is cleared first, so that no global source outlives the test.
        scSrc = nullptr;
        scmemFreeAll();
    }

    // The message of the compile error that fn raises ("" when none); the class goes to *cls.
    static std::string ErrorOf(const std::function<void()>& fn, int* cls = nullptr) {
        scErrorNo = 0;
        try {
            fn();
        } catch (const scCompileAbort&) {
            // cls is written only when an error was raised; otherwise the caller's value stays as
            // it was.
            if (cls) *cls = scErrorNo;
            // Cuts off everything up to and including the 7-character marker, so the expected
            // texts need no source position. A message without the marker comes back whole.
            const char* m = std::strstr(scErrorMsg, "Error :");
            return m ? m + 7 : scErrorMsg;
        }
        return "";
    }

    // params describes what is built on the class, read from left to right: "*" is a pointer,
    // "[3][4]" three rows of four, "()" a function, "&" a reference. Only the pointer is stored,
    // so the text has to live as long as the type.
    static scType Pre(int cls, const char* params = nullptr) {
        scType t = sctypOfClass(cls);
        t.params = params;
        return t;
    }

    // A structure name symbol with data members of the given classes, laid out as a declaration does.
    static scSymbol* Struct(const char* name, std::initializer_list<int> classes,
                            int32_t* offsets = nullptr) {
        scSymbol* s = scsymNew(name);
        s->adr.flags = adrTYPENAME;
        s->type.flags = typSTRUCT;
        // Points to the link that the next member goes into, which keeps declaration order and
        // spares a special case for the first one.
        scSymbol** tail = &s->type.main;
        int32_t at = 0;
        int i = 0;
        for (int cls : classes) {
            scSymbol* m = scsymNew("m");
            m->type = sctypOfClass(cls);
            // Rounds the running end up to what the member's type asks for: after a char the end
            // is 1, and an int is then placed at 4.
            m->adr.address = sctypPlaceMember(at, &m->type);
            m->adr.flags = 0;
            m->enclosing = s;
            at = m->adr.address + sctypSizeOf(&m->type);
            if (offsets) offsets[i++] = m->adr.address;
            *tail = m;
            tail = &m->next;
        }
        return s;
    }
    // Refers to the structure symbol instead of copying its members, so members added to the
    // symbol later count as well.
    static scType Named(scSymbol* s) {
        scType t{};
        t.flags = typUSERDEFINED;
        t.main = s;
        return t;
    }
    // A function type string with parameters of the given types.
    static const char* Function(std::initializer_list<scType> params, const char* after = "") {
        std::string s = "(";
        // Each parameter becomes a new symbol, and the string lists the symbols' ids in
        // hexadecimal, separated by commas. Two calls with equal types therefore refer to
        // different records.
        for (const scType& p : params) {
            scSymbol* sym = scsymNew(nullptr);
            sym->type = p;
            char id[16];
            std::snprintf(id, sizeof(id), "%x", screcSymbolId(sym));
            if (s.size() > 1) s += ",";
            s += id;
        }
        s += ")";
        s += after;
        // The local string ends with this function, while the type keeps only a pointer, so the
        // text is moved to compile memory.
        return scmemStrdup(s.c_str());
    }
};

TEST_F(TypesTest, SizesOfClassesAndStrings) {
    struct Case {
        // Order within params matters: "[10]*" is an array of ten pointers and takes 40 bytes,
        // "*[10]" is one pointer to an array and takes 4. A reference also takes the 4 bytes of an
        // address, though its value class stays that of the char.
        int cls;
        const char* params;
        int32_t size;
        int align;
        int valType;
    } cases[] = {
        {valINT, nullptr, 4, 4, valINT},       {valCHAR, nullptr, 1, 0, valCHAR},
        {valSHORT, nullptr, 2, 2, valSHORT},   {valFIXED, nullptr, 4, 0, valFIXED},
        {valFLOAT, nullptr, 4, 4, valFLOAT},   {valDOUBLE, nullptr, 8, 4, valDOUBLE},
        {valVOID, nullptr, 0, 0, valVOID},     {valCHAR, "*", 4, 4, valPOINTER},
        {valCHAR, "&", 4, 0, valCHAR},         {valINT, "[3][4]", 48, 4, valPOINTER},
        {valCHAR, "[10]*", 40, 4, valPOINTER}, {valINT, "*[10]", 4, 4, valPOINTER},
        {valDOUBLE, "()", 4, 4, valDOUBLE},    {valCHAR, "()*", 4, 0, valPOINTER},
    };
    for (const Case& c : cases) {
        scType t = Pre(c.cls, c.params);
        EXPECT_EQ(sctypSizeOf(&t), c.size) << c.cls << " " << (c.params ? c.params : "");
        EXPECT_EQ(sctypInsistsAlignment(&t), c.align) << c.cls << " " << (c.params ? c.params : "");
        EXPECT_EQ(sctypGetValType(&t), c.valType) << c.cls << " " << (c.params ? c.params : "");
    }
    scType m = Pre(valINT, "[3][4]");
    // Going one level deeper drops the leftmost dimension: int[3][4] becomes a row of four ints,
    // 16 bytes.
    scvalGoDeeper(&m);
    EXPECT_STREQ(m.params, "[4]");
    EXPECT_EQ(sctypSizeOf(&m), 16);
    EXPECT_EQ(ErrorOf([] {
                  scType i = Pre(valINT);
                  scvalGoDeeper(&i);
              }),
              "Invalid operand to unary `*' (not a pointer)");
}

TEST_F(TypesTest, StructureLayoutAlignsToTheLargestMember) {
    struct Case {
        // The end is rounded up to the strictest member: char, int, char ends at 9 and gives 12. A
        // fixed value asks for no alignment and sits at 1, for a size of 5, and a double is
        // aligned to 4 rather than 8, for a size of 12.
        std::initializer_list<int> members;
        std::vector<int32_t> offsets;
        int32_t size;
    } cases[] = {
        {{valCHAR, valINT, valCHAR}, {0, 4, 8}, 12},
        {{valCHAR, valFIXED}, {0, 1}, 5},
        {{valCHAR, valINT}, {0, 4}, 8},
        {{valCHAR, valSHORT, valCHAR}, {0, 2, 4}, 6},
        {{valCHAR, valDOUBLE}, {0, 4}, 12},
    };
    for (const Case& c : cases) {
        int32_t offsets[8] = {};
        scSymbol* s = Struct("S", c.members, offsets);
        scType t = Named(s);
        EXPECT_EQ(sctypSizeOf(&t), c.size);
        EXPECT_EQ(sctypGetValType(&t), valSTRUCT);
        for (size_t i = 0; i < c.offsets.size(); ++i)
            EXPECT_EQ(offsets[i], c.offsets[i]) << i;
    }
    // Members of a structure type, arrays of structures.
    scSymbol* inner = Struct("I", {valCHAR, valINT, valCHAR});
    scSymbol* outer = Struct("O", {valCHAR});
    scSymbol* m = scsymNew("i");
    // No offset is set for this member, so the size below has to come from the member types: 1
    // byte, 3 of padding and 12 for the inner structure make 16.
    m->type = Named(inner);
    outer->type.main->next = m;
    scType o = Named(outer);
    EXPECT_EQ(sctypSizeOf(&o), 16);
    o.params = "[3]";
    EXPECT_EQ(sctypSizeOf(&o), 48);
    EXPECT_EQ(sctypGetStruct(&m->type), inner);
}

TEST_F(TypesTest, ScriptSizeCountsEveryMemberButTypeNames) {
    scSymbol* s = scsymNew("X");
    s->adr.flags = adrTYPENAME;
    s->type.flags = typSCRIPT;
    scSymbol* a = scsymNew("a");
    a->type = Pre(valINT);
    scSymbol* b = scsymNew("b");
    b->type = Pre(valDOUBLE);
    scSymbol* f = scsymNew("f");
    f->type = Pre(valVOID, "()");
    scSymbol* n = scsymNew("N");
    // A type name among the members takes no storage, whereas the function f before it does count.
    n->adr.flags = adrTYPENAME;
    n->type.flags = typSTRUCT;
    s->type.main = a;
    a->next = b;
    b->next = f;
    f->next = n;
    scType t = Named(s);
    EXPECT_EQ(sctypSizeOf(&t), 24);
    EXPECT_EQ(sctypGetValType(&t), valSCRIPT);
    EXPECT_EQ(sctypInsistsAlignment(&t), 4);
}

TEST_F(TypesTest, OversizedArraysAreRefused) {
    int cls = 0;
    EXPECT_EQ(ErrorOf(
                  [] {
                      // 1073741824 elements of 4 bytes are 2^32 bytes, which would wrap to 0 in 32
                      // bits.
                      scType t = Pre(valINT, "[1073741824]");
                      sctypSizeOf(&t);
                  },
                  &cls),
              "Constant integer array size expected");
    EXPECT_EQ(cls, 2);
}

TEST_F(TypesTest, TypeTexts) {
    scType f = Pre(valINT, Function({Pre(valINT), Pre(valDOUBLE)}));
    EXPECT_EQ(sctypText(&f, "f"), "int f(int,double)");
    scType s = Pre(valCHAR, "*");
    EXPECT_EQ(sctypText(&s, "s"), "char* s");
    // A star before the parameter list makes a pointer to a function, so the text needs
    // parentheses around the name. In "()&" below, the reference belongs to the function's result
    // instead.
    std::string fp = std::string("*") + Function({Pre(valINT)});
    scType p = Pre(valINT, fp.c_str());
    EXPECT_EQ(sctypText(&p, "p"), "int(*p)(int)");
    scType g = Pre(valINT, "()&");
    EXPECT_EQ(sctypText(&g, "g"), "int& g()");
    scType a = Pre(valINT, "[3][4]");
    EXPECT_EQ(sctypText(&a, "m"), "int m[3][4]");
    EXPECT_EQ(sctypText(&a, nullptr), "int[3][4]");
    scType v = Pre(valCHAR, "(...)");
    EXPECT_EQ(sctypText(&v, "h"), "char h(...)");
    scSymbol* st = Struct("POINT", {valINT, valINT});
    scType named = Named(st);
    EXPECT_EQ(sctypText(&named, "pt"), "struct POINT pt");
    // The named type prints just its tag, while the symbol's own type spells out the body. Both
    // members are called m because Struct gives each member that name.
    EXPECT_EQ(sctypText(&st->type, "pt"), "struct{int m;int m;}");
    // Room for five characters and the terminator, so "int f(int,double)" has to be cut to "int
    // f".
    char small[6];
    scvalTypeOfStr(&f, "f", small, sizeof(small));
    EXPECT_STREQ(small, "int f");
}

TEST_F(TypesTest, SameParameterListsCompareTypesNotRecords) {
    // a and b have separate parameter records with equal types and differ in the result type:
    // their parameters match, but the types as a whole do not.
    scType a = Pre(valINT, Function({Pre(valINT), Pre(valCHAR, "*")}));
    scType b = Pre(valVOID, Function({Pre(valINT), Pre(valCHAR, "*")}));
    scType c = Pre(valINT, Function({Pre(valDOUBLE)}));
    EXPECT_TRUE(sctypSameParameters(&a, &b));
    EXPECT_FALSE(sctypSameParameters(&a, &c));
    EXPECT_FALSE(sctypEqual(&a, &b));
    scType a2 = Pre(valINT, Function({Pre(valINT), Pre(valCHAR, "*")}));
    EXPECT_TRUE(sctypEqual(&a, &a2));
}

TEST_F(TypesTest, IdentifierTest) {
    struct Case {
        // Keywords and the names of built-in types are refused along with malformed names, while
        // an operator name passes.
        const char* text;
        bool valid;
    } cases[] = {{"1a", false},   {"operator+", true}, {"int", false},    {"register", false},
                 {"long", false}, {"while", false},    {"struct", false}, {"_x", true},
                 {"a-b", false},  {"x1", true},        {"", false},       {"void", false}};
    for (const Case& c : cases)
        EXPECT_EQ(scsIsValidIdentifier(c.text), c.valid) << c.text;
}

// ---- Conversions ----

scValue Dbl(double d) {
    scValue v;
    scvalMakeImmediate(&v, valDOUBLE, 0, d);
    return v;
}
// w is the raw word with 16 fraction bits: 0x18000 is 98304 / 65536 = 1.5.
scValue Fixed(int32_t w) {
    scValue v;
    scvalMakeImmediate(&v, valFIXED, w, 0);
    return v;
}

TEST_F(TypesTest, ConstantConversions) {
    struct Case {
        // A double is cut toward zero on its way to int, so -1.75 gives -1, but a fixed value is
        // rounded down, so -98304, which is -1.5, gives -2. 1.75 as a fixed value is 1.75 * 65536
        // = 114688. 16777217 is 2^24 + 1, which a float cannot hold, and 1e10 is out of range and
        // gives INT_MIN.
        scValue from;
        int to;
        double expect; // int and fixed: the word
    } cases[] = {
        {Dbl(1.75), valFIXED, 114688},
        {Dbl(1.75), valINT, 1},
        {Dbl(-1.75), valINT, -1},
        {Fixed(0x18000), valINT, 1},
        {Fixed(0x18000), valDOUBLE, 1.5},
        {Fixed(-98304), valINT, -2},
        {*scvalMakeInt(nullptr, 16777217), valFLOAT, 16777216},
        {*scvalMakeInt(nullptr, -3), valFIXED, -196608},
        {Dbl(1e10), valINT, INT_MIN},
        {Dbl(-0.5), valFIXED, -32768},
    };
    for (Case& c : cases) {
        scValue v = c.from;
        switch (c.to) {
        case valINT:
            scvalConvToInt(&v);
            break;
        case valFIXED:
            scvalConvToFixed(&v);
            break;
        case valFLOAT:
            scvalConvToFloat(&v);
            break;
        case valDOUBLE:
            scvalConvToDouble(&v);
            break;
        }
        EXPECT_TRUE(scvalIsImmediateOf(&v, c.to)) << c.expect;
        if (c.to == valINT || c.to == valFIXED)
            EXPECT_EQ(int32_t(v.adr.payload[0]), int32_t(c.expect));
        else
            EXPECT_EQ(scvalImmidiateValue(&v), c.expect);
    }
    EXPECT_EQ(scCode.length, 0) << "constants convert without code";
}

TEST_F(TypesTest, ConversionRefusals) {
    int cls = 0;
    EXPECT_EQ(ErrorOf(
                  [] {
                      scValue v;
                      scvalMakeInt(&v, 0);
                      // Turns the int constant into a pointer, which has no conversion to double.
                      v.type.params = "*";
                      scvalConvToDouble(&v);
                  },
                  &cls),
              "Illegal type conversion  to double");
    EXPECT_EQ(cls, 5);
    scSymbol* ptr = scsymNew("p");
    ptr->type = Pre(valINT, "*");
    scSymbol* toInt = scsymNew("i");
    toInt->type = Pre(valINT);
    EXPECT_EQ(ErrorOf(
                  [&] {
                      scValue v = Dbl(2);
                      scvalConvToType(&v, ptr);
                  },
                  &cls),
              "Illegal cast from floating to pointer");
    EXPECT_EQ(cls, 4);
    EXPECT_EQ(ErrorOf([&] {
                  scValue v;
                  scvalMakeInt(&v, 2);
                  // A short is refused for an int target here, while the double at the end of the
                  // test is accepted and cut from 2.5 to 2.
                  v.type = Pre(valSHORT);
                  scvalConvToType(&v, toInt);
              }),
              "Illegal cast ");
    scValue v = Dbl(2.5);
    scvalConvToType(&v, toInt);
    EXPECT_TRUE(scvalIsImmediateOf(&v, valINT));
    EXPECT_EQ(int32_t(v.adr.payload[0]), 2);
}

TEST_F(TypesTest, StringsShareTheConstantsArea) {
    scValue a, b, c, e;
    scvalAddString(&a, scmemStrdup("abc"));
    scvalAddString(&b, scmemStrdup("abc"));
    scvalAddString(&c, scmemStrdup("bc"));
    scvalAddString(&e, scmemStrdup(""));
    // "abc" and its terminator take bytes 0 to 3, and the second "abc" shares them. "bc" gets a
    // place of its own at 4, while the empty text lands on the terminator at 3. Four bytes and
    // three more make the total of 7.
    EXPECT_EQ(a.adr.address, 0);
    EXPECT_EQ(b.adr.address, 0);
    EXPECT_EQ(c.adr.address, 4);
    EXPECT_EQ(e.adr.address, 3);
    EXPECT_EQ(scConsts.length, 7);
    EXPECT_EQ(a.adr.flags, adrIMMEDIATE | adrCONST | adrADDRESS);
    EXPECT_EQ(sctypText(&a.type, nullptr), "char*");
    EXPECT_TRUE(a.type.flags & typCONST);
}

TEST_F(TypesTest, AddressesOfValues) {
    EXPECT_EQ(ErrorOf([] {
                  scValue v;
                  scvalMakeInt(&v, 5);
                  scvalGetAddress(&v, 0);
              }),
              "Not a lvalue to unary &");
    EXPECT_EQ(ErrorOf([] {
                  scValue v;
                  scvalMakeInt(&v, 5);
                  v.type.flags |= typCONST;
                  scvalCheckNotConst(&v);
              }),
              "const value cannot change");
    // A global at data offset 8: its offset into a register, then the data base added.
    scSymbol* g = scsymNew("g");
    g->adr.address = 8;
    g->adr.flags = adrDATA | adrIMMEDIATE;
    g->type = Pre(valINT);
    scValue v;
    scvalFromSymbol(&v, g);
    scvalGetAddress(&v, 0);
    EXPECT_TRUE(scvalIsRegister(&v));
    EXPECT_EQ(v.adr.address, 2);
    EXPECT_STREQ(v.type.params, "*");
    // Three 4-byte words: the MOV, its immediate operand, and the ADD of the base register.
    ASSERT_EQ(scCode.length, 12);
    EXPECT_EQ(uint32_t(sccodeWord(0)), 0x0002010Bu); // MOV r2, 8
    EXPECT_EQ(sccodeWord(4), 8);
    EXPECT_EQ(uint32_t(sccodeWord(8)), 0xF102110Fu); // ADD r2, r241
}

TEST_F(TypesTest, ReferencesReadThroughARegister) {
    scSymbol* r = scsymNew("r");
    // The frame slot at -8 holds the address of a char, not the char itself.
    r->adr.address = -8;
    r->adr.flags = adrFRAME | adrIMMEDIATE;
    r->type = Pre(valCHAR, "&");
    scValue v;
    scvalFromSymbol(&v, r);
    scvalLoadReference(&v);
    // The value now lies at the address held in register 2, and the "&" is gone from its type
    // because the reference has been followed.
    EXPECT_EQ(v.adr.flags, adrABSOLUTE | adrREGISTER);
    EXPECT_EQ(v.adr.address, 2);
    EXPECT_EQ(v.type.params, nullptr);
    // A plain 32-bit MOV of the stored address, whatever the referent's class.
    EXPECT_EQ(uint32_t(sccodeWord(0)), 0x0002618Bu);
    EXPECT_EQ(sccodeWord(4), -8);
}

// ---- Arithmetic core and run-time agreement ----

TEST(ArithTest, IntegerFolds) {
    int32_t out = 0;
    // Results wrap to 32 bits: 65536 * 65536 is 2^32 and leaves 0. Shift counts are taken modulo
    // 32, so a shift by 33 acts like one by 1.
    EXPECT_EQ(scarithAdd(INT_MAX, 1), INT_MIN);
    EXPECT_EQ(scarithMul(65536, 65536), 0);
    EXPECT_EQ(scarithShl(1, 33), 2);
    EXPECT_EQ(scarithShr(-8, 1, false), -4);
    EXPECT_EQ(scarithShr(-8, 1, true), 0x7FFFFFFC);
    // With the unsigned flag -2 is read as 4294967294, and half of that is 2147483647.
    EXPECT_TRUE(scarithDiv(-2, 2, true, &out));
    EXPECT_EQ(out, INT_MAX);
    // The quotient 2147483648 does not fit in an int, and the plain C++ division is undefined for
    // it. The fold has to return INT_MIN, with a remainder of 0.
    EXPECT_TRUE(scarithDiv(INT_MIN, -1, false, &out));
    EXPECT_EQ(out, INT_MIN);
    EXPECT_TRUE(scarithMod(INT_MIN, -1, false, &out));
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(scarithMod(-7, 2, false, &out));
    EXPECT_EQ(out, -1);
    // A zero divisor is reported through the return value, whereas fixed division by zero below
    // simply gives 0.
    EXPECT_FALSE(scarithDiv(5, 0, false, &out));
    EXPECT_FALSE(scarithMod(5, 0, true, &out));
    EXPECT_EQ(scarithCompare(-1, 1, false), -1);
    EXPECT_EQ(scarithCompare(-1, 1, true), 1);
    EXPECT_EQ(scarithFixMul(65536, 65536), 65536);
    EXPECT_EQ(scarithFixDiv(65536, 0), 0);
    // 1.0 / 2.0 in fixed form: 65536 over 131072 gives 32768, which is 0.5.
    EXPECT_EQ(scarithFixDiv(65536, 131072), 32768);
    EXPECT_EQ(scarithTruncInt(__builtin_nan("")), INT_MIN);
    EXPECT_EQ(scarithFixedToInt(-98304), -2);
}

// Conversions of register values emit code whose run-time result equals the folded constant.
TEST_F(TypesTest, RunTimeConversionsAgreeWithFolding) {
    // Some inputs overflow on purpose: 3e9 and -3e9 fit neither target, and 123456.789 fits an int
    // but not a fixed value.
    const double inputs[] = {1.75, -1.75, 0.5, -0.99, 3e9, -3e9, 123456.789};
    for (double d : inputs) {
        for (int to : {valINT, valFIXED}) {
            // Empties the code buffer for each case, so that it holds nothing but the conversion
            // under test.
            sccodeBegin();
            scValue folded = Dbl(d);
            scValue live = Dbl(d);
            // Once in a register the value is no longer a constant, so the conversions below have
            // to emit code for live while folded is worked out at compile time.
            scvalPutToRegister(&live, false);
            if (to == valINT) {
                scvalConvToInt(&folded);
                scvalConvToInt(&live);
            } else {
                scvalConvToFixed(&folded);
                scvalConvToFixed(&live);
            }
            scValue r0;
            scvalMakeRegister(&r0, 0);
            // Moves the result to register 0, where the test reads it after the run.
            scvcpuEmit(scop_MOV, &r0, &live);
            std::vector<uint8_t> bytes(scCode.data, scCode.data + scCode.length);
            plixasm::Body body([&](plixasm::Asm& a, plixasm::Image&) {
                // Places the compiler's bytes in a body that can be run, then pads with NOPs up to
                // a whole 4-byte word.
                a.code.insert(a.code.end(), bytes.begin(), bytes.end());
                while (a.code.size() % 4)
                    a.code.push_back(scop_NOP);
            });
            ASSERT_TRUE(body.Create()) << plixasm::Msg();
            body.Call();
            EXPECT_EQ(int32_t(body.R()[0]), int32_t(folded.adr.payload[0])) << d << " to " << to;
        }
    }
}

} // namespace
