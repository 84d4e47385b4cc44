// Calls: overload resolution and its texts, default and variable arguments, import words, forward
// call chains, structures by value, structure results, operator members, member calls and
// temporaries; function bodies are assembled by hand and run on the virtual CPU.
#include "support/ExprHarness.h"

#include "Arith.h"

namespace {

// Compiles short Plix statements containing calls and checks the refusals, the emitted code or the
// results of running it. Callees that must run are written by hand between Begin() and Leave(),
// with operands made by Frame(), Reg(), At() and Imm(). In such a body the parameters start at
// frame offset 8 and take 4-byte cells upwards, after the address of this or of a structure result
// if there is one; an int result is left in register 0. The order is to declare with Globals() and
// Function(), then assemble the bodies, then Compile() and Run(), since all of them share the
// compiler's global symbol tables and code position.
scValue Frame(int32_t offset) {
    scValue v{};
    v.adr.address = offset;
    v.adr.flags = adrFRAME | adrIMMEDIATE;
    v.type = sctypOfClass(valINT);
    return v;
}
scValue Reg(int n) {
    scValue v;
    scvalMakeRegister(&v, n);
    return v;
}
// The memory at the address held by register n.
scValue At(int n) {
    // Takes a register operand and replaces its flags, so that the register supplies an address
    // and no longer the value. The type stays as Reg() made it; a store of another type must set
    // it, as the float reference test does.
    scValue v = Reg(n);
    v.adr.flags = adrABSOLUTE | adrREGISTER;
    return v;
}
scValue Imm(int32_t n) {
    scValue v;
    scvalMakeInt(&v, n);
    return v;
}
// Takes the operands by value because scvcpuEmit wants pointers: the parameters give the
// temporaries passed by the tests an address for the length of the call.
void Emit(int op, scValue a, scValue b) {
    scvcpuEmit(op, &a, &b);
}

class CallsTest : public ExprHarness {
  protected:
    // Starts a body for fn at the next word; the caller emits it and ends it with Leave().
    void Begin(scSymbol* fn) {
        // A null symbol, for instance from a misspelt member name, ends Begin() before any code is
        // written or the symbol is touched.
        ASSERT_NE(fn, nullptr);
        // Must come before scCodePos is read; otherwise the address could point at padding in
        // front of the ENTER.
        scvcpuAlign();
        fn->adr.address = scCodePos;
        // Marks the address as a place in the code. A function without a body uses the same
        // address field for its chain of waiting calls, so Begin() must come before the calls that
        // are to run.
        fn->adr.flags = adrCODE | adrIMMEDIATE;
        scvcpuEmit(scop_ENTER);
    }
    // The result has to be in register 0 by now. LEAVE undoes the frame set up by ENTER and so
    // must precede RET, and the alignment lets the next code start on a word.
    static void Leave() {
        scvcpuEmit(scop_LEAVE);
        scvcpuEmit(scop_RET);
        scvcpuAlign();
    }
    static scSymbol* Type(const char* name) { return scdicFind(scdicFirst(scTypes), name); }
    static scSymbol* Member(const char* type, const char* name) {
        // The main pointer of a structure's type is the head of its member list. The type must
        // already have been declared through Globals(), as the lookup result is used unchecked.
        return scdicFind(Type(type)->type.main, name);
    }
    // Turns a declared function into an imported one, so that later calls compile to CALLEX. The
    // dispatcher number comes back as the top hex digit of the call's second immediate: 3 gives
    // 0x3400000C in the test of import words.
    static void Import(scSymbol* fn, int dispatcher) {
        fn->adr.flags = adrIMPORT | adrABSOLUTE;
        fn->adr.address = -1;
        fn->adr.payload[0] = uint32_t(dispatcher);
    }
    // The two immediates of every CALLEX in the body.
    std::vector<std::pair<int32_t, uint32_t>> Callex() const {
        std::vector<std::pair<int32_t, uint32_t>> out;
        // Steps by words, not by instructions, and matches the opcode in the low byte with a zero
        // byte above it. The limit of 12 bytes keeps the opcode word and both immediates within
        // the code written so far.
        for (int32_t at = bodyAt; at + 12 <= scCodePos; at += 4)
            if ((sccodeWord(at) & 0xff) == scop_CALLEX && ((sccodeWord(at) >> 8) & 0xff) == 0)
                out.push_back({sccodeWord(at + 4), uint32_t(sccodeWord(at + 8))});
        // The pairs are in code order, so the index of a pair is the index of the call in the
        // source.
        return out;
    }
    bool Refused(const char* code, const char* message) {
        // Compile() has to run first, because it sets the error number and text that the rest of
        // the condition reads. The whole message must match, candidate list included.
        bool ok = !Compile(code) && scErrorNo == 4 && Error() == message;
        // Reports the failure here with both texts, which is why the tests can ignore the returned
        // bool.
        if (!ok) ADD_FAILURE() << code << "\n got: " << scErrorMsg << "\n want: " << message;
        return ok;
    }
};

// An argument either fits a parameter or it does not; a better fit earns nothing. Int fits double,
// but int does not fit char, nor char or float int.
TEST_F(CallsTest, OverloadsAreChosenWithoutRanking) {
    Globals("char ch; int x; float fl; int* ip;");
    Function("void f(int a);");
    Function("void f(double a);");
    Function("void g(char c);");
    Function("int k(int* p);");
    Function("int m(int v);");
    // The exact match f(int) does not win over f(double), so the call is ambiguous. Candidates are
    // listed with the latest declaration first.
    Refused(
        "f(3);",
        "Unable to decide which of 2 candidates for function 'f(int)' to use:\nvoid f(double)\nvoid f(int)");
    Refused("g(65);", "`g(int)' could not be found.\nPossible candidates:\nvoid g(char)");
    // A literal 0 counts as a plain int here and does not turn into a null pointer; the cast to
    // void* in the last check does fit.
    Refused("k(0);", "`k(int)' could not be found.\nPossible candidates:\nint k(int*)");
    Refused("m(ch);", "`m(char)' could not be found.\nPossible candidates:\nint m(int)");
    Refused("m(fl);", "`m(float)' could not be found.\nPossible candidates:\nint m(int)");
    Refused("x = nope(1);", "`nope' undeclared");
    Refused("x(1);", "`x' is not a function");
    Refused("x = m;", "At the moment getting the address of a function is not implemented!");
    // The float product fits only f(double), as float does not fit int, so this call to f has a
    // single candidate.
    EXPECT_TRUE(Compile("k((void*)0); k(ip); g(ch); f(fl * 1);")) << scErrorMsg;
}

TEST_F(CallsTest, ReferencesBindToTheArgumentItself) {
    Globals("float fl; int x;");
    scSymbol* fr = Function("void fr(float& f);");
    Begin(fr); // stores 2.5 through the reference
    // For a reference parameter the cell at +8 holds the address of the argument, so it is loaded
    // first and then written through.
    Emit(scop_MOV, Reg(2), Frame(8));
    scValue to = At(2);
    // At() gives the operand the register's type; the store needs float on both sides to put down
    // the bits of 2.5f.
    to.type = sctypOfClass(valFLOAT);
    scValue value;
    scvalMakeImmediate(&value, valFLOAT, int32_t(scarithFloatBits(2.5f)), 0);
    Emit(scop_MOV, to, value);
    Leave();
    Function("void ri(int& a);");
    // The call overwrites the 1 in fl with 2.5, so x = 5. Had a copy been passed, x would be 2.
    ASSERT_TRUE(Compile("fl = 1; fr(fl); x = fl * 2;")) << scErrorMsg;
    EXPECT_EQ(Count(Opcodes(bodyAt), scop_PUSHADR), 1);
    ASSERT_TRUE(Run()) << scErrorMsg;
    EXPECT_EQ(Int("x"), 5);
    // A literal has no storage whose address could be passed.
    Refused("ri(5);", "Invalid reference initializer");
}

TEST_F(CallsTest, DefaultsFillMissingArguments) {
    Globals("int x; int y;");
    scSymbol* h = Function("int h(int a, int b = 2);");
    // Returns a * 10 + b, which keeps both arguments visible: h(1) with the default 2 gives 12,
    // h(3, 4) gives 34 and h(5) gives 52.
    Begin(h);
    Emit(scop_MOV, Reg(0), Frame(8));
    Emit(scop_MUL, Reg(0), Imm(10));
    Emit(scop_ADD, Reg(0), Frame(12));
    Leave();
    // Resolution refuses surplus arguments before the arguments are pushed.
    Refused("h(1, 2, 3);", "`h(int,int,int)' could not be found.\nPossible candidates:\nint h(int,int)");
    ASSERT_TRUE(Compile("x = h(1); y = h(3, 4) + h(5);")) << scErrorMsg;
    ASSERT_TRUE(Run()) << scErrorMsg;
    EXPECT_EQ(Int("x"), 12);
    EXPECT_EQ(Int("y"), 34 + 52);
    // The caller must also remove the default arguments it pushed itself; any left behind would
    // show as a moved stack pointer.
    EXPECT_EQ(scRegisters(instance)[screg_SP], spBefore);
}

TEST_F(CallsTest, CallsBeforeTheBodyFormAChain) {
    Globals("int x;");
    scSymbol* fw = Function("int fw(int a);");
    ASSERT_TRUE(Compile("x = fw(1); x = fw(2);")) << scErrorMsg;
    std::vector<int32_t> calls;
    // Looks for words equal to the bare CALL opcode and leaves room for the operand word that
    // follows each.
    for (int32_t at = bodyAt; at + 8 <= scCodePos; at += 4)
        if (sccodeWord(at) == scop_CALL) calls.push_back(at);
    ASSERT_EQ(calls.size(), 2u);
    // The chain runs backwards: the first call holds -1 as its end, each later call holds the
    // negated position of the one before, and the symbol holds that of the newest. Calls at 100
    // and 120 would leave -1, -100 and, in the symbol, -120.
    EXPECT_EQ(sccodeWord(calls[0] + 4), -1);
    EXPECT_EQ(sccodeWord(calls[1] + 4), -calls[0]);
    EXPECT_EQ(fw->adr.address, -calls[1]);

    scNoForwardChain = 1; // code that will be thrown away leaves the chain alone
    ASSERT_TRUE(Compile("x = fw(3);"));
    EXPECT_EQ(fw->adr.address, -calls[1]);
}

TEST_F(CallsTest, ImportWordsDescribeTheCall) {
    Globals("struct V { double x; double y; double z; } vv; struct O { int a; void m(int v); } oo; O* po;"
            "double d; float fl;");
    // The functions become imports before the compile, since the call instruction is chosen while
    // the expression is read.
    Import(Function("void im(int a);"), 1);
    Import(Function("double fn(int a, double b);"), 3);
    Import(Function("V vf();"), 0);
    Import(Function("int sp(char* f, ...);"), 1);
    Import(Member("O", "m"), 1);
    ASSERT_TRUE(Compile("im(1); d = fn(2, 3.5); vv = vf(); sp(\"%f\", fl); po->m(1); oo.m(2);"))
        << scErrorMsg;
    auto words = Callex();
    ASSERT_EQ(words.size(), 6u);
    // The low digits are the bytes of arguments pushed: 4 for one int, 0xC for int plus double,
    // and 8 for this plus an int in the calls of m.
    EXPECT_EQ(words[0].second, 0x10200004u);
    EXPECT_EQ(words[1].second, 0x3400000Cu);
    EXPECT_EQ(words[2].second, 0x00400004u); // 24-byte result through its address
    EXPECT_EQ(words[3].second, 0x1000000Cu); // the float travels as a double
    EXPECT_EQ(words[4].second, 0x18200008u);
    EXPECT_EQ(words[5].second, 0x18200008u);
    // Each import has its table entry; a member's is named after its structure.
    std::string table(scImports.data, size_t(scImports.length));
    EXPECT_NE(table.find("O.m"), std::string::npos);
    // A call through a pointer and one through an object name the same function, so they share one
    // table entry.
    EXPECT_EQ(words[4].first, words[5].first);
}

TEST_F(CallsTest, StructuresPassByValue) {
    Globals("struct B { int a; int b; int c; } bb; struct C { int v; C(C& o); } cc; int x; int y;");
    scSymbol* sum = Function("int sum(B v);");
    Begin(sum);
    // The three members of v lie in consecutive cells at +8, +12 and +16, in the order of their
    // declaration.
    Emit(scop_MOV, Reg(0), Frame(8));
    Emit(scop_ADD, Reg(0), Frame(12));
    Emit(scop_ADD, Reg(0), Frame(16));
    Leave();
    // The copy constructor: this at +8, the source's address at +12.
    Begin(Member("C", "C"));
    Emit(scop_MOV, Reg(2), Frame(8));
    Emit(scop_MOV, Reg(3), Frame(12));
    Emit(scop_MOV, Reg(4), At(3));
    // The added 1000 reveals whether the copy constructor ran: with it y is 10 + 1005 + 200 =
    // 1215, with a plain copy it would be 215.
    Emit(scop_ADD, Reg(4), Imm(1000));
    Emit(scop_MOV, At(2), Reg(4));
    Leave();
    scSymbol* take = Function("int take(int a, C c, int b);");
    // The structure sits between two ints, a at +8, c at +12 and b at +16, so a wrong size or
    // order of the copied argument disturbs b or a as well.
    Begin(take);
    Emit(scop_MOV, Reg(0), Frame(8));
    Emit(scop_MUL, Reg(0), Imm(10));
    Emit(scop_ADD, Reg(0), Frame(12));
    Emit(scop_MOV, Reg(1), Frame(16));
    Emit(scop_MUL, Reg(1), Imm(100));
    Emit(scop_ADD, Reg(0), Reg(1));
    Leave();
    ASSERT_TRUE(Compile("bb.a = 1; bb.b = 20; bb.c = 300; x = sum(bb); cc.v = 5; y = take(1, cc, 2);"))
        << scErrorMsg;
    EXPECT_GE(Count(Opcodes(bodyAt), scop_COPY), 1);
    ASSERT_TRUE(Run()) << scErrorMsg;
    EXPECT_EQ(Int("x"), 321);
    EXPECT_EQ(Int("y"), 1005 + 10 + 200);
    EXPECT_EQ(scRegisters(instance)[screg_SP], spBefore);
}

TEST_F(CallsTest, StructureResultsAndTemporariesGiveTheirSpaceBack) {
    Globals("struct R { int a; int b; } rr; struct D { int v; D(int a); ~D(); } dd; int x; int y; int gone;");
    scSymbol* mk = Function("R mk(int v);");
    Begin(mk); // the result's address at +8, v at +12
    Emit(scop_MOV, Reg(2), Frame(8));
    Emit(scop_MOV, Reg(3), Frame(12));
    Emit(scop_MOV, At(2), Reg(3));
    Emit(scop_ADD, Reg(3), Imm(1));
    // Moves the result pointer from member a to member b, so mk(7) fills in {7, 8}.
    Emit(scop_ADD, Reg(2), Imm(4));
    Emit(scop_MOV, At(2), Reg(3));
    Leave();
    Begin(Member("D", "D"));
    Emit(scop_MOV, Reg(2), Frame(8));
    Emit(scop_MOV, Reg(3), Frame(12));
    Emit(scop_MOV, At(2), Reg(3));
    Leave();
    Begin(Member("D", "~D"));
    scValue counter;
    scvalFromSymbol(&counter, Find("gone"));
    // Counts destructor runs in a global, so that a temporary destroyed twice or not at all
    // changes the total.
    Emit(scop_ADD, counter, Imm(1));
    Leave();
    ASSERT_TRUE(Compile("rr = mk(7); x = mk(1).b + D(4).v; y = (D(5).v + 1) * 10;")) << scErrorMsg;
    // The compiler's own bookkeeping: after the statements no frame space is reserved and no
    // temporary is still listed.
    EXPECT_EQ(scFrameOffset, 0);
    EXPECT_EQ(scdicFirst(scTemporaries), nullptr);
    ASSERT_TRUE(Run()) << scErrorMsg;
    EXPECT_EQ(Int("rr"), 7);
    EXPECT_EQ(Int("x"), 2 + 4);
    EXPECT_EQ(Int("y"), 60);
    // One for D(4) and one for D(5). Their values were read before this, as x and y show.
    EXPECT_EQ(Int("gone"), 2);
    EXPECT_EQ(scRegisters(instance)[screg_SP], spBefore);
}

TEST_F(CallsTest, DiscardedTemporariesAreDropped) {
    Globals("struct D { int v; D(int a); ~D(); } dd; int x;");
    // Taken before the expression, so that dropping back to it removes exactly the temporaries
    // made since.
    sciTempMark mark = sciTemporariesMark();
    scSrc = Source("x = D(1).v;");
    sciNextWord();
    scValue v{};
    // Reads the expression directly instead of through Compile(), which leaves the temporary
    // pending. D holds a single int, hence the frame offset of -4.
    sciReadExpression(&v, false);
    EXPECT_NE(scdicFirst(scTemporaries), nullptr);
    EXPECT_EQ(scFrameOffset, -4);
    sciDropTemporaries(mark);
    EXPECT_EQ(scdicFirst(scTemporaries), nullptr);
    EXPECT_EQ(scFrameOffset, 0);
}

TEST_F(CallsTest, OperatorAndMemberFunctions) {
    Globals("struct N { int v; int operator+(int a); int get(); int operator()(int a, int b); } nn; N* pn;"
            "struct S { int a; int operator+(double d); } ss; int x; int y; int z; int w;");
    Begin(Member("N", "operator+")); // this at +8, a at +12
    Emit(scop_MOV, Reg(2), Frame(8));
    Emit(scop_MOV, Reg(0), At(2));
    Emit(scop_ADD, Reg(0), Frame(12));
    Leave();
    Begin(Member("N", "get"));
    Emit(scop_MOV, Reg(2), Frame(8));
    Emit(scop_MOV, Reg(0), At(2));
    Emit(scop_MUL, Reg(0), Imm(2));
    Leave();
    // Subtracts so that swapped arguments would show: nn(9, 4) must be 5, not -5. The cell at +8
    // still belongs to this, though the body does not use it.
    Begin(Member("N", "operator()"));
    Emit(scop_MOV, Reg(0), Frame(12));
    Emit(scop_SUB, Reg(0), Frame(16));
    Leave();
    ASSERT_TRUE(
        Compile("nn.v = 5; x = nn + 3; pn = &nn; y = pn->get() + 1; z = 100 + nn.get(); w = nn(9, 4);"))
        << scErrorMsg;
    ASSERT_TRUE(Run()) << scErrorMsg;
    EXPECT_EQ(Int("x"), 8);
    EXPECT_EQ(Int("y"), 11);
    EXPECT_EQ(Int("z"), 110);
    EXPECT_EQ(Int("w"), 5);
    EXPECT_EQ(scRegisters(instance)[screg_SP], spBefore);

    // Only the operators of ss's own structure are candidates; the operator+ of N is not listed.
    Refused(
        "x = ss + ss;",
        "Suitable `operator+(struct S)' could not be found.\nPossible candidates:\nint operator+(double)");
    Refused("x = nn.get(1);", "get(int) is not a function member of `nn'.\nPossible candidates:\nint get()");
    Refused("x = nn(1);",
            "Proper `operator()(int)' could not be found.\nPossible candidates:\nint operator()(int,int)");
}

TEST_F(CallsTest, MembersAreReachedThroughThisInsideTheirStructure) {
    Globals("struct S { int a; int b; int get(); } s; int a; int x;");
    scSymbol* st = Type("S");
    Begin(Member("S", "get"));
    Emit(scop_MOV, Reg(2), Frame(8));
    Emit(scop_MOV, Reg(0), At(2));
    Emit(scop_MUL, Reg(0), Imm(10));
    Leave();
    // A member function's body as the definition stage sets it up: this is its parameter.
    scThis.type.main = st;
    scThis.inStruct = st;
    scSymbol* self = scsymNew("this");
    self->type.flags = typUSERDEFINED;
    self->type.main = st;
    // The star makes the type a pointer to the structure, matching the address that the cell at +8
    // holds.
    self->type.params = "*";
    self->adr.address = 8;
    self->adr.flags = adrFRAME | adrIMMEDIATE;
    scdicAddFront(scSymbols, self);
    ASSERT_TRUE(Compile("a = 5; b = a + 1; x = get() + this->b;")) << scErrorMsg;
    // The structure's own name makes a temporary; it does not call the constructor on this.
    scSymbol* ctor = Function("void S(int v);");
    scdicUnlink(scSymbols, "S");
    // The old head must be linked behind the new symbol before main is replaced, or the other
    // members would be lost. With this the function named S becomes a constructor of S.
    ctor->next = st->type.main;
    st->type.main = ctor;
    Begin(ctor);
    Emit(scop_MOV, Reg(2), Frame(8));
    Emit(scop_MOV, Reg(3), Frame(12));
    Emit(scop_MOV, At(2), Reg(3));
    Leave();
    ASSERT_TRUE(Compile("a = 5; b = a + 1; x = get() + this->b + S(1000).a;")) << scErrorMsg;
    scdicResetThis();
    // The address of s is handed to the body as this. Then a = 5, b = 6 and x = 5 * 10 + 6 + 1000
    // = 1056; a constructor run on this would have left 1000 in s.a.
    ASSERT_TRUE(Run(Find("s")->adr.address)) << scErrorMsg;
    EXPECT_EQ(Int("s"), 5);
    EXPECT_EQ(Int("a"), 0); // the global is hidden by the member
    EXPECT_EQ(Int("x"), 1056);
}

TEST_F(CallsTest, ScriptMembersAreCalledInTheirScript) {
    Globals("script X { int a; int f(int v); } sx; int x;");
    ASSERT_TRUE(Compile("x = sx.f(1); x = sx.a;")) << scErrorMsg;
    auto words = Callex();
    // Only the call produces a CALLEX; reading sx.a does not.
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].first, 16);           // the member's slot
    EXPECT_EQ(words[0].second, 0x02000008u); // argument and script object, no this
}

TEST_F(CallsTest, SameParameterListsPairDeclarations) {
    scSymbol* f1 = Function("int f(int a, double b = 1.5);");
    scSymbol* probe = Function("void f(int x, double y);");
    scdicUnlink(scSymbols, "f"); // the probe is no declaration of its own
    // The return type, the parameter names and the default value all differ between the probe and
    // f1, yet they pair, because only the parameter types count.
    EXPECT_EQ(scsFindSameFunction("f", nullptr, scdicFirst(scSymbols), &probe->type), f1);
    scSymbol* other = Function("int f(double a);");
    (void)other;
    EXPECT_EQ(scsFindSameFunction("f", nullptr, scdicFirst(scSymbols), &probe->type), f1);
    // A second declaration with the list (int, double) makes two matches for the probe, which
    // aborts the search instead of choosing one.
    Function("int f(int c, double d);");
    // The lambda turns the thrown abort into false, so the test can go on and check the message.
    EXPECT_FALSE([&] {
        try {
            scsFindSameFunction("f", nullptr, scdicFirst(scSymbols), &probe->type);
            return true;
        } catch (const scCompileAbort&) {
            return false;
        }
    }());
    EXPECT_EQ(Error(), "Too many same functions 'f'");
}

TEST_F(CallsTest, TemporariesInsideArgumentsKeepSavedRegisters) {
    Globals("struct D { int v; D(int a); ~D(); } dd; struct N { int v; int add(D& d); } nn; int x; int y;"
            "int gone;");
    Begin(Member("D", "D"));
    Emit(scop_MOV, Reg(2), Frame(8));
    Emit(scop_MOV, Reg(3), Frame(12));
    Emit(scop_MOV, At(2), Reg(3));
    Leave();
    Begin(Member("D", "~D"));
    scValue counter;
    scvalFromSymbol(&counter, Find("gone"));
    Emit(scop_ADD, counter, Imm(1));
    Emit(scop_MOV, Reg(2), Imm(-1)); // clobbers what a caller may have had there
    Leave();
    Begin(Member("N", "add")); // this at +8, the address of d at +12
    Emit(scop_MOV, Reg(2), Frame(8));
    Emit(scop_MOV, Reg(0), At(2));
    Emit(scop_MOV, Reg(3), Frame(12));
    // d is a reference, so the cell at +12 gives an address and the value is read through register
    // 3.
    Emit(scop_ADD, Reg(0), At(3));
    Leave();
    // y is in a register across the member call while the temporary is made for its argument.
    ASSERT_TRUE(Compile("nn.v = 10; y = 4; x = y + nn.add(D(3)); x = x + nn.add(D(2)) * 100;")) << scErrorMsg;
    EXPECT_EQ(scFrameOffset, 0);
    ASSERT_TRUE(Run()) << scErrorMsg;
    // The first statement gives 4 + 10 + 3 = 17 and the second adds (10 + 2) * 100. Had the
    // destructor's -1 replaced the saved y, the first sum would be 12.
    EXPECT_EQ(Int("x"), 17 + 1200);
    EXPECT_EQ(Int("gone"), 2);
    EXPECT_EQ(scRegisters(instance)[screg_SP], spBefore);
}

} // namespace
