// Expression compiler: entry points, assignments, the conditional operator and the two-operand
// levels with their constant folding. Levels 13 to 15 are in ExprUnary.cpp.
#include "Expr.h"

#include "Arith.h"
#include "Calls.h"
#include "Declare.h"
#include "Encoder.h"

#include <cstring>
#include <string>

namespace {

const char* kModule = "Expr.cpp";

// An error leaves the compile by throwing scCompileAbort, so the code after a failed check relies
// on the check having passed and needs no return of its own.
#define EXPR_ERROR(cls, ...) sciCompileError(scSrc, kModule, __LINE__, cls, __VA_ARGS__)

bool Is(const char* text) {
    return std::strcmp(scSrc->lexeme, text) == 0;
}

bool IsStruct(const scValue* v) {
    return scvalGetValType(v) == valSTRUCT;
}

// ---- Two-operand operators ----------------------------------------------------------------------

enum IdentityKind { idNONE, idANY, idINT };

// A row with an identity names the constant right operand that leaves the left one unchanged, so
// that the operation can be dropped.
struct BinaryOp {
    const char* text;
    int level;
    int opcode;
    IdentityKind identity;
    int32_t identityValue;
    bool integral;   // refused for float and double operands
    bool comparison; // result is a plain int
};

const BinaryOp kBinary[] = {
    {"|", 5, scop_OR, idINT, 0, true, false},      {"^", 6, scop_XOR, idINT, 0, true, false},
    {"&", 7, scop_AND, idINT, -1, true, false},    {"==", 8, scop_CMPE, idNONE, 0, false, true},
    {"!=", 8, scop_CMPE, idNONE, 0, false, true},  {"<", 9, scop_CMPL, idNONE, 0, false, true},
    {"<=", 9, scop_CMPNG, idNONE, 0, false, true}, {">", 9, scop_CMPG, idNONE, 0, false, true},
    {">=", 9, scop_CMPNL, idNONE, 0, false, true}, {"<<", 10, scop_SHL, idINT, 0, true, false},
    {">>", 10, scop_SHR, idINT, 0, true, false},   {"+", 11, scop_ADD, idANY, 0, false, false},
    {"-", 11, scop_SUB, idANY, 0, false, false},   {"*", 12, scop_MUL, idANY, 1, false, false},
    {"/", 12, scop_DIV, idANY, 1, false, false},   {"%", 12, scop_MOD, idINT, 0x7fffffff, true, false},
};

// Matching the level as well as the text matters: at level 11 a "*" gives null, which ends that
// level's loop and leaves the word to whichever level owns it.
const BinaryOp* FindBinary(int level) {
    for (const BinaryOp& op : kBinary)
        if (op.level == level && Is(op.text)) return &op;
    return nullptr;
}

// Only a constant right operand qualifies. With idANY the value is compared as a double, so both 1
// and 1.0 match the 1 of "*"; with idINT the constant must be of class int. Pointer constants
// match neither.
bool IsIdentity(const scValue* r, IdentityKind kind, int32_t value) {
    if (!scvalIsImmediate(r)) return false;
    switch (kind) {
    case idANY: {
        int cls = scvalGetValType(r);
        if (cls != valINT && cls != valFIXED && cls != valFLOAT && cls != valDOUBLE) return false;
        return scvalImmidiateValue(r) == double(value);
    }
    case idINT:
        return scvalIsImmediateOf(r, valINT) && int32_t(r->adr.payload[0]) == value;
    default:
        return false;
    }
}

bool IsUnsigned(const scValue* v) {
    return (v->type.flags & typUNSIGNED) != 0;
}

// Combines two int constants into a; false when the pair is not folded here.
void FoldInt(const BinaryOp& op, scValue* a, const scValue* b) {
    int32_t x = int32_t(a->adr.payload[0]), y = int32_t(b->adr.payload[0]);
    // One unsigned operand is enough to make division, remainder, right shift and comparison
    // unsigned. With the bits 0xffffffff on the left, >> 28 gives 15 when unsigned and -1 when
    // signed.
    bool uns = IsUnsigned(a) || IsUnsigned(b);
    int32_t out = 0;
    const char* t = op.text;
    if (!std::strcmp(t, "+"))
        out = scarithAdd(x, y);
    else if (!std::strcmp(t, "-"))
        out = scarithSub(x, y);
    else if (!std::strcmp(t, "*"))
        out = scarithMul(x, y);
    else if (!std::strcmp(t, "/")) {
        if (!scarithDiv(x, y, uns, &out)) EXPR_ERROR(4, "Division by zero");
    } else if (!std::strcmp(t, "%")) {
        if (!scarithMod(x, y, uns, &out)) EXPR_ERROR(4, "Division by zero");
    } else if (!std::strcmp(t, "&"))
        out = int32_t(uint32_t(x) & uint32_t(y));
    else if (!std::strcmp(t, "|"))
        out = int32_t(uint32_t(x) | uint32_t(y));
    else if (!std::strcmp(t, "^"))
        out = int32_t(uint32_t(x) ^ uint32_t(y));
    else if (!std::strcmp(t, "<<"))
        out = scarithShl(x, y);
    else if (!std::strcmp(t, ">>"))
        out = scarithShr(x, y, uns);
    else {
        // All six comparisons share one three-way result, tested against zero, so signedness is
        // settled in a single place.
        int c = scarithCompare(x, y, uns);
        if (!std::strcmp(t, "=="))
            out = c == 0;
        else if (!std::strcmp(t, "!="))
            out = c != 0;
        else if (!std::strcmp(t, "<"))
            out = c < 0;
        else if (!std::strcmp(t, "<="))
            out = c <= 0;
        else if (!std::strcmp(t, ">"))
            out = c > 0;
        else
            out = c >= 0;
    }
    a->adr.payload[0] = uint32_t(out);
    // An unsigned operand makes the result unsigned too, so later folds stay unsigned.
    if (IsUnsigned(b)) a->type.flags |= typUNSIGNED;
    // This has to follow the unsigned merge above: replacing the whole type drops the flag again,
    // so 1u < 2u yields a plain int 1.
    if (op.comparison) a->type = sctypOfClass(valINT);
}

// Handles constants that are both double. The bit operators, shifts and % never arrive here,
// because ReadBinaryLevel refuses floating operands for them first; the last branch is therefore
// ">=".
void FoldDouble(const BinaryOp& op, scValue* a, const scValue* b) {
    double x = scadrDouble(a->adr), y = scadrDouble(b->adr), out = 0;
    const char* t = op.text;
    if (!std::strcmp(t, "+"))
        out = x + y;
    else if (!std::strcmp(t, "-"))
        out = x - y;
    else if (!std::strcmp(t, "*"))
        out = x * y;
    else if (!std::strcmp(t, "/")) {
        // Negative zero compares equal to 0.0, so it is refused as a divisor too.
        if (y == 0.0) EXPR_ERROR(4, "Division by zero");
        out = x / y;
    } else if (!std::strcmp(t, "=="))
        out = x == y;
    else if (!std::strcmp(t, "!="))
        out = x != y;
    else if (!std::strcmp(t, "<"))
        out = x < y;
    else if (!std::strcmp(t, "<="))
        out = x <= y;
    else if (!std::strcmp(t, ">"))
        out = x > y;
    else
        out = x >= y;
    scadrSetDouble(&a->adr, out);
}

// Releases the second register of a pair whose value now holds an int (double comparisons).
void NarrowToInt(scValue* v, bool wasPair) {
    // A double takes two neighbouring registers, but a comparison leaves its int in the first. If
    // v is the pair r6 and r7, r7 goes back to the table and r6 stays with v. The bound keeps the
    // release within r2..r239, the registers that are handed out.
    if (wasPair && scvalIsRegister(v) && v->adr.address + 1 < 240) scvalReleaseRegister(v->adr.address + 1);
    v->type = sctypOfClass(valINT);
}

// "+" with a pointer or array left operand: the right operand counts elements.
void PointerAdd(scValue* v) {
    scType element = v->type;
    // Going one level deeper on a copy of the type gives the element type, and v keeps its own
    // type for later.
    scvalGoDeeper(&element);
    int32_t size = sctypSizeOf(&element);
    sciNextWord();
    scValue r{};
    // Level 12 takes products but stops at the next "+", so p + i * 2 scales i * 2 as a whole, and
    // in p + 1 + 2 the caller's loop comes back here for the second addition.
    sciReadSubExp(12, &r, true);
    if (scvalGetValType(&r) != valINT) EXPR_ERROR(4, "Invalid 2nd argument to operator+");
    // Type and symbol are saved before the conversion to a register value and put back at the end,
    // so the result is still seen as the same pointer or array and a further "+" scales by the
    // same element size.
    scType before = v->type;
    scSymbol* sym = v->sym;
    ArrayToPointer(v);
    scvalPutToRegister(v, true);
    // A constant index is scaled at compile time: with 4-byte elements, p + 3 adds 12. Any other
    // index is loaded into a register and multiplied there, which leaves the indexed variable
    // untouched.
    if (scvalIsImmediate(&r)) {
        r.adr.payload[0] = uint32_t(scarithMul(int32_t(r.adr.payload[0]), size));
    } else {
        scvalPutToRegister(&r, true);
        if (size != 0) {
            scValue n{};
            scvalMakeInt(&n, size);
            scvcpuEmit(scop_MUL, &r, &n);
        }
    }
    scvcpuEmit(scop_ADD, v, &r);
    scvalFreeValue(&r);
    v->type = before;
    v->sym = sym;
}

// Reads one operand from the next tighter level, then keeps folding or emitting operators of its
// own level into v until the current word is not one of them. On return v holds the running
// result, a constant as long as everything could be folded.
bool ReadBinaryLevel(int level, scValue* v, bool wanted) {
    if (!sciReadSubExp(level + 1, v, wanted)) return false;
    for (;;) {
        const BinaryOp* op = FindBinary(level);
        if (!op) return true;
        // With its right operand read at level 12, level 11 groups to the left: 10 - 3 - 2 first
        // gives 7, then 5.
        int rightLevel = level == 11 ? 12 : level;
        if (IsStruct(v)) {
            // A structure on the left is handled by its operator function alone, looked up by a
            // name such as "operator+". The loop then goes on with the call's result in v, which
            // may be of another class.
            std::string name = std::string("operator") + op->text;
            sciNextWord();
            scValue r{};
            sciReadSubExp(rightLevel, &r, true);
            if (!scsCallOperator(name.c_str(), v, &r, nullptr, nullptr, !wanted))
                EXPR_ERROR(4, "Invalid operand%s to %s", "s", op->text);
            continue;
        }
        int cls = scvalGetValType(v);
        if (cls == valPOINTER) {
            if (!std::strcmp(op->text, "+")) {
                PointerAdd(v);
                continue;
            }
            // The arithmetic operators other than "+" are refused for pointers; comparisons go on
            // to the common path below.
            if (!std::strcmp(op->text, "-") || !std::strcmp(op->text, "*") || !std::strcmp(op->text, "/") ||
                !std::strcmp(op->text, "%"))
                EXPR_ERROR(4, "Invalid pointer operation");
        }
        // The left value is loaded before the right operand is compiled, so code on the right that
        // changes the variable cannot alter the value already read. A constant stays immediate,
        // since folding needs both sides in that form.
        if (!scvalIsImmediate(v)) scvalPutToRegister(v, true);
        sciNextWord();
        scValue r{};
        sciReadSubExp(rightLevel, &r, true);
        if (IsStruct(&r)) EXPR_ERROR(4, "Invalid argument to operator %s", op->text);
        if (op->integral && (scvalIsFloatClass(scvalGetValType(v)) || scvalIsFloatClass(scvalGetValType(&r))))
            EXPR_ERROR(4, "Invalid operand%s to %s", "s", (std::string("binary ") + op->text).c_str());
        if (scvalIsImmediate(v) && scvalIsImmediate(&r)) {
            // The classes are read only after the promotion, because it can change either side.
            scvalPromoteDouble(v, &r);
            int a = scvalGetValType(v), b = scvalGetValType(&r);
            if (a == valINT && b == valINT) {
                FoldInt(*op, v, &r);
                continue;
            }
            if (a == valDOUBLE && b == valDOUBLE) {
                FoldDouble(*op, v, &r);
                continue;
            }
            // Fixed and float constants (from casts) are computed by code.
        }
        // Operations such as x * 1 or x << 0 emit nothing. The right operand is a constant here,
        // so there is no register to free.
        if (IsIdentity(&r, op->identity, op->identityValue)) continue;
        // The left operand is also the destination of the instruction. A constant left of a
        // variable, as in 5 - x, is still immediate at this point and gets its register here.
        scvalPutToRegister(v, true);
        if (r.adr.flags & adrADDRESS) scvalPutToRegister(&r, true);
        scvcpuEmit(op->opcode, v, &r);
        scvalFreeValue(&r);
        if (op->comparison) {
            // The size is taken after the emit, which may have converted the left operand to
            // double, and before NarrowToInt replaces the type it is computed from.
            bool wasPair = scvalSizeOf(v) == 8;
            if (!std::strcmp(op->text, "!=")) {
                NarrowToInt(v, wasPair);
                // "!=" shares its opcode with "==" and inverts the outcome. The value must already
                // be typed as int, so that NOT is chosen for an int and not for a double pair.
                scvcpuEmit(scop_NOT, v);
            } else {
                NarrowToInt(v, wasPair);
            }
        }
    }
}

// ---- Logical operators --------------------------------------------------------------------------

// "||" (level 3) and "&&" (level 4).
bool ReadLogicalLevel(int level, scValue* v, bool wanted) {
    bool isOr = level == 3;
    const char* text = isOr ? "||" : "&&";
    if (!sciReadSubExp(level + 1, v, wanted)) return false;
    while (Is(text)) {
        scvalConvToInt(v);
        bool leftConstant = scvalIsImmediate(v);
        if (!leftConstant) scvalPutToRegister(v, true);
        // The jump skips the right operand once the left one decides; a constant condition makes it
        // a plain JMP or nothing (the encoder decides), with the same size when it is patched.
        scvcpuAlign();
        int32_t jumpAt = scCodePos;
        scValue target{};
        scvalMakeInt(&target, 0);
        int jumpOp = isOr ? scop_JTRUE : scop_JFALSE;
        // The jump is emitted a second time when it is patched, and v changes in between, so the
        // original condition is kept in a copy.
        scValue cond = *v;
        scvcpuEmit(jumpOp, &cond, &target);
        // With a constant condition that never jumps, as in 0 || x, the position does not move,
        // and there must be no patch later, or it would overwrite the right operand's code.
        bool jumped = scCodePos != jumpAt;

        sciNextWord();
        scValue r{};
        // Reading at the same level hands the rest of a chain to the inner call: a || b || c
        // becomes a || (b || c), and one jump skips everything after a.
        sciReadSubExp(level, &r, true);
        if (IsStruct(&r)) EXPR_ERROR(4, "Invalid argument to operator %s", text);
        scvalConvToInt(&r);
        if (leftConstant && scvalIsImmediate(&r)) {
            // Two constants give exactly 0 or 1, so 2 && 3 becomes 1.
            bool a = v->adr.payload[0] != 0, b = r.adr.payload[0] != 0;
            scvalMakeInt(v, isOr ? (a || b) : (a && b));
        } else if (leftConstant) {
            int32_t left = int32_t(v->adr.payload[0]);
            // A left constant that decides leaves itself as the result (the right code is skipped);
            // otherwise the right operand decides.
            bool decides = isOr ? left != 0 : left == 0;
            if (!decides) {
                bool skip = isOr ? false : (scvalIsImmediateOf(&r, valINT) && r.adr.payload[0] == 1);
                scvalPutToRegister(v, true);
                if (!skip) scvcpuEmit(isOr ? scop_ORL : scop_ANDL, v, &r);
            }
        } else {
            // x || 0 and x && 1 need no combining instruction, since the left value already has
            // the right truth.
            bool skip = scvalIsImmediateOf(&r, valINT) && r.adr.payload[0] == (isOr ? 0u : 1u);
            if (!skip) scvcpuEmit(isOr ? scop_ORL : scop_ANDL, v, &r);
        }
        if (jumped) {
            scvcpuAlign();
            // The target lies behind the ORL or ANDL, so when the jump is taken v keeps the left
            // operand's own value: non-zero for "||", zero for "&&".
            int32_t end = scCodePos;
            sccodeMark mark = sccodePatchBegin(jumpAt);
            scValue c2 = cond;
            scvalMakeInt(&target, end);
            scvcpuEmit(jumpOp, &c2, &target);
            sccodePatchEnd(mark);
        }
        scvalFreeValue(&r);
    }
    return true;
}

// ---- Conditional operator -----------------------------------------------------------------------

// Converts a branch to the class of the result register.
void ConvertToClassOf(scValue* v, int cls) {
    // Pointers count as ints here and stay as they are. Classes without a case pass through
    // unchanged.
    switch (cls) {
    case valINT:
        if (scvalGetValType(v) != valPOINTER) scvalConvToInt(v);
        break;
    case valFIXED:
        scvalConvToFixed(v);
        break;
    case valDOUBLE:
        scvalConvToDouble(v);
        break;
    default:
        break;
    }
}

// The code is laid out as test, JFALSE to the second branch, first branch, JMP to the end, second
// branch. Both jumps are emitted with target 0 and patched once their targets are known. The
// branches are read at level 3, so an assignment or another ?: inside one needs parentheses.
bool ReadConditional(scValue* v, bool wanted) {
    if (!sciReadSubExp(3, v, wanted)) return false;
    if (!Is("?")) return true;
    scvalConvToInt(v);
    scvalPutToRegister(v, true);
    scvcpuAlign();
    int32_t falseAt = scCodePos;
    scValue target{};
    scvalMakeInt(&target, 0);
    // Keeps the register number for the patch at falseAt, since v is freed before the branches are
    // compiled and its register may by then belong to another value.
    scValue cond = *v;
    scvcpuEmit(scop_JFALSE, &cond, &target);
    scvalFreeValue(v);

    sciNextWord();
    scValue a{};
    sciReadSubExp(3, &a, true);
    if (IsStruct(&a)) EXPR_ERROR(4, "Invalid operand%s to %s", "s", "?:");
    scvalPutToRegister(&a, true);
    int reg = a.adr.address;
    int regClass = scvalGetValType(&a);
    // R is given up while the second branch is compiled. That code runs only when the first branch
    // did not, so it may overwrite R freely, and often its result lands there anyway.
    scvalFreeValue(&a);

    if (!Is(":")) EXPR_ERROR(1, "`:' expected");
    int32_t jumpAt = scCodePos;
    scvcpuEmit(scop_JMP, &target);
    scvcpuAlign();
    {
        int32_t here = scCodePos;
        // The second branch starts here, behind the JMP that ends the first one, so a false
        // condition lands past that JMP.
        sccodeMark mark = sccodePatchBegin(falseAt);
        scValue c2 = cond;
        scValue t2{};
        scvalMakeInt(&t2, here);
        scvcpuEmit(scop_JFALSE, &c2, &t2);
        sccodePatchEnd(mark);
    }

    sciNextWord();
    scValue b{};
    sciReadSubExp(3, &b, true);
    if (IsStruct(&b)) EXPR_ERROR(4, "Invalid operand%s to %s", "s", "?:");
    if (b.adr.flags & adrADDRESS) scvalPutToRegister(&b, true);
    // Both paths must leave the result in R in R's class.
    ConvertToClassOf(&b, regClass);
    // If the first branch used r4 and the second ended in r4 as well, nothing is moved; had it
    // ended in r5, a MOV r4, r5 is added.
    if (!(scvalIsRegister(&b) && b.adr.address == reg)) {
        scValue r{};
        scvalMakeRegister(&r, reg);
        r.type = a.type;
        scvcpuEmit(scop_MOV, &r, &b);
    }
    // Must come before R is claimed for the result: b may own R itself, and freeing it afterwards
    // would release the result's register.
    scvalFreeValue(&b);
    scvcpuAlign();
    {
        int32_t here = scCodePos;
        sccodeMark mark = sccodePatchBegin(jumpAt);
        scValue t2{};
        scvalMakeInt(&t2, here);
        scvcpuEmit(scop_JMP, &t2);
        sccodePatchEnd(mark);
    }
    *v = a;
    v->adr.address = reg;
    v->adr.flags = adrREGISTER;
    scvalPutToRegister(v, false); // records R as owned by the result
    return true;
}

// ---- Assignments --------------------------------------------------------------------------------

struct AssignOp {
    const char* text;
    int opcode;
    IdentityKind identity;
    int32_t identityValue;
};

// The identities work as in kBinary, so x += 0 and x *= 1 store nothing. Rows with idNONE always
// emit their instruction.
const AssignOp kAssign[] = {
    {"=", scop_MOV, idNONE, 0},  {"+=", scop_ADD, idANY, 0},  {"-=", scop_SUB, idANY, 0},
    {"*=", scop_MUL, idANY, 1},  {"/=", scop_DIV, idANY, 1},  {"%=", scop_MOD, idNONE, 0},
    {"&=", scop_AND, idNONE, 0}, {"|=", scop_OR, idINT, 0},   {"^=", scop_XOR, idINT, 0},
    {"<<=", scop_SHL, idINT, 0}, {">>=", scop_SHR, idINT, 0},
};

const AssignOp* FindAssign() {
    for (const AssignOp& op : kAssign)
        if (Is(op.text)) return &op;
    return nullptr;
}

// A floating value stored into an int is truncated; into a pointer it is refused like the cast.
void ConvertForStore(const scValue* left, scValue* r) {
    int to = scvalGetValType(left), from = scvalGetValType(r);
    // This load comes ahead of the class test, so it also happens for sources that need no
    // floating conversion.
    if (r->adr.flags & adrADDRESS) scvalPutToRegister(r, true);
    // Sources outside the floating classes need nothing more here; scvcpuEmit picks the variant
    // for the store from the operand classes.
    if (!scvalIsFloatClass(from)) return;
    // A constant is narrowed here, so that the store carries a 4-byte operand.
    if (to == valFLOAT && scvalIsImmediate(r)) scvalConvToFloat(r);
    if (to == valINT)
        scvalConvToInt(r);
    else if (to == valPOINTER)
        EXPR_ERROR(4, "Illegal cast %s", "from floating to pointer");
}

void AssignStruct(scValue* v, scValue* r, bool wanted) {
    // The operator function is tried first, and it may accept a right operand that is no
    // structure. Only without one does the plain memory copy below apply.
    if (scsCallOperator("operator=", v, r, nullptr, nullptr, !wanted)) return;
    if (!IsStruct(r)) EXPR_ERROR(4, "Invalid operand%s to %s", "s", "=");
    int32_t size = scvalSizeOf(v);
    // Only the sizes are compared, not the types: two different structures of 12 bytes each can be
    // copied into one another.
    if (scvalSizeOf(r) != size) EXPR_ERROR(4, "Incompatible struct in copy.");
    if (size == 4) {
        scvcpuEmit(scop_MOV, v, r);
    } else {
        // COPY finds its byte count in r247, so this must come directly before it. The register
        // lies outside r2..r239 and cannot belong to a value.
        scvcpuEmitRegInt(scop_MOV, 247, size);
        scvcpuEmit(scop_COPY, v, r);
    }
    scvalFreeValue(r);
}

// Compound operator into an int variable with a floating right operand: computed in double and
// stored back truncated.
void CompoundIntFloating(const AssignOp& op, scValue* v, scValue* r) {
    // The work is done in a copy so that v goes on naming the variable for the final store. With i
    // = 7, i *= 1.5 computes 10.5 and stores 10; truncating the right side first would have left
    // 7.
    scValue t = *v;
    scvalPutToRegister(&t, false);
    scvalConvToDouble(&t);
    scvcpuEmit(op.opcode, &t, r);
    scvalConvToInt(&t);
    scvcpuEmit(scop_MOV, v, &t);
    scvalFreeValue(&t);
}

bool ReadAssignment(scValue* v, bool wanted) {
    if (!sciReadSubExp(2, v, wanted)) return false;
    const AssignOp* op = FindAssign();
    if (!op) return true;
    // The target must be in memory, which rules out constants and results held in registers.
    if (!scvalIsMemory(v)) EXPR_ERROR(4, "Invalid lvalue in assignment");
    sciNextWord();
    scValue r{};
    // The right side is read at level 1 again, so a = b = 3 assigns b first. v is left naming the
    // variable, and that is the value of the whole assignment.
    sciReadSubExp(1, &r, true);
    scvalCheckNotConst(v);
    if (op->opcode == scop_MOV) {
        // An array on the right is stored as its address.
        ArrayToPointer(&r);
        if (IsStruct(v)) {
            AssignStruct(v, &r, wanted);
            return true;
        }
        if (IsStruct(&r)) EXPR_ERROR(4, "Invalid operand%s to %s", "s", "=");
        ConvertForStore(v, &r);
        scvcpuEmit(scop_MOV, v, &r);
        scvalFreeValue(&r);
        return true;
    }
    if (IsStruct(v)) {
        std::string name = std::string("operator") + op->text;
        if (!scsCallOperator(name.c_str(), v, &r, nullptr, nullptr, !wanted))
            EXPR_ERROR(4, "Invalid operand%s to %s", "s", op->text);
        return true;
    }
    if (IsStruct(&r)) EXPR_ERROR(4, "Invalid operand%s to %s", "s", op->text);
    // Returns before any conversion or store. A match is always a constant, so no register is left
    // behind.
    if (IsIdentity(&r, op->identity, op->identityValue)) return true;
    int to = scvalGetValType(v), from = scvalGetValType(&r);
    if (scvalIsFloatClass(from) && to == valPOINTER)
        EXPR_ERROR(4, "Illegal cast %s", "from floating to pointer");
    if (scvalIsFloatClass(from) && to == valINT) {
        CompoundIntFloating(*op, v, &r);
    } else {
        scvcpuEmit(op->opcode, v, &r);
    }
    scvalFreeValue(&r);
    return true;
}

} // namespace

// ---- Entry points -------------------------------------------------------------------------------

void sciNextWord() {
    // Running out of words ends the compile, so callers can look at the new lexeme without
    // checking for failure.
    if (!lexNext(scSrc)) sciCompileError(scSrc, kModule, __LINE__, 1, "Parse error");
}

bool sciIs(const char* text) {
    return Is(text);
}

// Dispatches on precedence, from 1, the loosest, to 15, the tightest. The readers for levels 1 to
// 12 call back in here for their operands and return false at once when the first operand is not
// found.
bool sciReadSubExp(int level, scValue* v, bool wanted) {
    // Every level of precedence counts, about 15 per parenthesis: 3,000 are some 200 parentheses.
    static int depth = 0;
    sciNestingGuard guard(depth, 3000, scSrc, kModule, __LINE__, "Too deep expression nesting");
    switch (level) {
    case 1:
        return ReadAssignment(v, wanted);
    case 2:
        return ReadConditional(v, wanted);
    case 3:
    case 4:
        return ReadLogicalLevel(level, v, wanted);
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
        return ReadBinaryLevel(level, v, wanted);
    case 13:
        return sciReadUnary(v, wanted);
    case 14:
        return sciReadPostfix(v, wanted);
    case 15:
        return sciReadPrimary(v, wanted);
    default:
        sciInternalError(scSrc, kModule, "sciReadSubExp:level", __LINE__);
    }
}

bool sciReadExpression(scValue* v, bool wanted) {
    for (;;) {
        bool found = sciReadSubExp(1, v, wanted);
        const char* w = scSrc->lexeme;
        // The closing word is left as the current one; the caller has to check that it is the one
        // it expects and step over it.
        if (Is(";") || Is(")") || Is("]") || Is(":") || Is("}")) return found;
        if (Is(",")) {
            // Only the value after the last comma survives. The earlier ones were compiled for
            // their effects and give up their registers here.
            scvalFreeValue(v);
            sciNextWord();
            continue;
        }
        if (lexIsPunct((unsigned char)w[0])) EXPR_ERROR(1, "Invalid expression separator :`%s'", w);
        EXPR_ERROR(1, "Parse error at %s", w);
    }
}

bool sciReadConstExpression(scValue* v) {
    // Whether the expression is constant is judged by whether compiling it emitted code, so the
    // state of the code buffer is noted first. Level 1 is used below, so a comma ends the
    // expression.
    int32_t pos = scCodePos, length = scCode.length, last = scLastInstrPos;
    sciTempMark mark = sciTemporariesMark();
    *v = scValue{};
    sciReadSubExp(1, v, true);
    if (scCodePos == pos && scCode.length == length) return true;
    // Discards the emitted code and its temporaries, after which v must not be used as an operand,
    // since it may refer to code that is gone. The source position is not rewound: the words have
    // been consumed.
    sciDropTemporaries(mark);
    scCodePos = pos;
    scCode.length = length;
    scLastInstrPos = last;
    return false;
}

void sciInstallExpressionHooks() {
    // Hands the constant-expression routine over through a function pointer, so this must run
    // before anything calls through scsConstantExpression.
    scsConstantExpression = sciConstantExpression;
    sciCallsBegin();
}
