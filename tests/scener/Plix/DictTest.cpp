// Dictionaries: hiding, lookup, scope exit and qualified member names.
#include "CompileMemory.h"
#include "Dict.h"
#include "Preproc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class DictTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scmemForgetAll();
        scErrorNo = 0;
        scSrc = scsrcFromText("x");
        scdicBegin();
    }
    void TearDown() override {
        scSrc = nullptr;
        scmemFreeAll();
    }
    static std::vector<std::string> Names(const scDict* d) {
        std::vector<std::string> out;
        for (scSymbol* s = scdicFirst(d); s; s = s->next)
            out.push_back(s->name ? s->name : "-");
        return out;
    }
};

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
    scdicPopUntil(scSymbols, global, [](scSymbol* s) {
        popped.push_back(s->name);
        scdicFreeSymbol(s);
    });
    EXPECT_EQ(popped, (std::vector<std::string>{"g", "p"}));
    EXPECT_EQ(scdicFirst(scSymbols), global);
}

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
    getStructMemberFromName(name, &owner);
    EXPECT_STREQ(name, "f");
    EXPECT_EQ(owner, b);
    char plain[] = "x";
    owner = nullptr;
    getStructMemberFromName(plain, &owner);
    EXPECT_STREQ(plain, "x");
    EXPECT_EQ(owner, nullptr);
}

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

} // namespace
