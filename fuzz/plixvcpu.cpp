// The virtual CPU on compiled random programs. The input chooses a program from a small grammar
// (integer, floating-point and string arithmetic, arrays, branches and loops of constant length,
// so every program ends), which is compiled and called; wrong results are not looked for, only
// faults of the engine. WENDLOCH_FUZZ_PRINT=1 prints each program.
#include "Driver.h"
#include "Engine.h"
#include "Error.h"
#include "Plix.h"
#include "Stdlib.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Builds the source text by recursion from statements down to expressions, each method returning
// one piece of it and drawing its choices from m_in. Two things end the recursion: the depth
// limits, and the provider, which answers with the low end of a range once its bytes run out. Pick
// 0 is therefore a plain variable in each expression method, and an empty block in Block.
class Generator {
  public:
    explicit Generator(FuzzedDataProvider& in) : m_in(in) {}

    std::string Program() {
        std::string body;
        const int count = m_in.ConsumeIntegralInRange(1, 24);
        // Stops early when the input is used up, as further statements would all be the same "i0 =
        // i0;".
        for (int i = 0; i < count && m_in.remaining_bytes() > 0; ++i)
            body += Statement(0);
        // The declarations must cover every index the methods below can draw: i0 to i3, d0 and d1,
        // s0 to s2, eight array items and k0 to k3. A wider range there without a new variable
        // here gives a program that does not compile, which aborts the run.
        return "#include stdlib\n"
               "int t(int p0, int p1) {\n"
               "int i0 = p0; int i1 = p1; int i2 = 7; int i3 = -3;\n"
               "double d0 = 0.5; double d1 = -2.25;\n"
               "string s0 = \"abc\"; string s1 = \"x1y2\"; string s2;\n"
               "int a[8]; int k0; int k1; int k2; int k3;\n" +
               body + "return i0 + i1 + i2 + a[3] + s0.length();\n}\nexport t;\n";
    }

  private:
    std::string Int(int depth) {
        static const char* const kOps[] = {"+",  "-",  "*",  "/", "%", "&",  "|",  "^",  "<<",
                                           ">>", "==", "!=", "<", ">", "<=", ">=", "&&", "||"};
        // From depth 4 on only cases 0 to 5 remain. Case 2 still nests an index expression, so
        // there the end comes from another pick or from the end of the input.
        const int pick = m_in.ConsumeIntegralInRange(0, depth >= 4 ? 5 : 11);
        switch (pick) {
        case 0:
            return "i" + std::to_string(m_in.ConsumeIntegralInRange(0, 3));
        case 1:
            return Constant();
        case 2:
            // The mask keeps any index inside the eight items, negative ones too: -1 & 7 is 7.
            return "a[(" + Int(depth + 1) + ") & 7]";
        case 3:
            return "s" + std::to_string(m_in.ConsumeIntegralInRange(0, 2)) + ".length()";
        case 4:
            return "(int)d" + std::to_string(m_in.ConsumeIntegralInRange(0, 1));
        case 5:
            return "k" + std::to_string(m_in.ConsumeIntegralInRange(0, 3));
        case 6:
            return "s" + std::to_string(m_in.ConsumeIntegralInRange(0, 2)) + ".find(" + Object(depth + 1) +
                   ")";
        case 7:
            return "s" + std::to_string(m_in.ConsumeIntegralInRange(0, 2)) + ".cmp(" + Object(depth + 1) +
                   ")";
        case 8:
            return Object(depth + 1) + ".toInt()";
        case 9: {
            const char* unary[] = {"-", "~", "!"};
            // The parentheses keep a minus before a negative constant apart: -(-1), not --1.
            return std::string(unary[m_in.ConsumeIntegralInRange(0, 2)]) + "(" + Int(depth + 1) + ")";
        }
        case 10:
            return "(int)(" + Double(depth + 1) + ")";
        default: {
            // Drawn in a statement of its own so that the left operand takes its bytes before the
            // operator and the right operand; C++ does not fix the order in which the operands of
            // + are evaluated.
            std::string left = Int(depth + 1);
            const char* op = kOps[m_in.ConsumeIntegralInRange<size_t>(0, std::size(kOps) - 1)];
            return "(" + left + " " + op + " " + Int(depth + 1) + ")";
        }
        }
    }
    std::string Constant() {
        // Values at the edges of 32-bit arithmetic and shifts. The lowest int is written as a
        // subtraction because 2147483648 alone is above the int range.
        static const char* const kEdges[] = {
            "0",          "1",     "-1",     "2", "31", "32", "33", "255", "-2147483647 - 1",
            "2147483647", "65536", "-100000"};
        if (m_in.ConsumeBool()) return kEdges[m_in.ConsumeIntegralInRange<size_t>(0, std::size(kEdges) - 1)];
        return std::to_string(m_in.ConsumeIntegralInRange(-1000, 1000));
    }
    std::string Double(int depth) {
        const int pick = m_in.ConsumeIntegralInRange(0, depth >= 4 ? 2 : 4);
        switch (pick) {
        case 0:
            return "d" + std::to_string(m_in.ConsumeIntegralInRange(0, 1));
        case 1: {
            // The values of 1e22 and -3e9 do not fit a 32-bit int, so the (int) casts of Int also
            // meet doubles out of range.
            static const char* const kValues[] = {
                "0.0", "1.5", "-0.25", "10000000000000000000000.0", "-3000000000.0", "0.0000001"};
            return kValues[m_in.ConsumeIntegralInRange<size_t>(0, std::size(kValues) - 1)];
        }
        case 2:
            return "(double)i" + std::to_string(m_in.ConsumeIntegralInRange(0, 3));
        default: {
            const char* ops[] = {"+", "-", "*", "/"};
            std::string left = Double(depth + 1);
            return "(" + left + " " + ops[m_in.ConsumeIntegralInRange(0, 3)] + " " + Double(depth + 1) + ")";
        }
        }
    }
    std::string Str(int depth) {
        const int pick = m_in.ConsumeIntegralInRange(0, depth >= 4 ? 1 : 4);
        switch (pick) {
        case 0:
            return "s" + std::to_string(m_in.ConsumeIntegralInRange(0, 2));
        case 1: {
            // For toInt these give an empty text, a number, a number with a tail, and words.
            static const char* const kTexts[] = {"\"\"", "\"a\"", "\"12\"", "\"-7x\"", "\"hello world\""};
            return kTexts[m_in.ConsumeIntegralInRange<size_t>(0, std::size(kTexts) - 1)];
        }
        case 2:
            // Starts with a string variable so that the + has an object on its left; two literals
            // would be two char pointers.
            return "s" + std::to_string(m_in.ConsumeIntegralInRange(0, 2)) + " + " + Str(depth + 1);
        case 3:
            // Start and length are not limited, so negative values and values past the end of the
            // string reach the engine.
            return "s" + std::to_string(m_in.ConsumeIntegralInRange(0, 2)) + ".sub(" + Int(depth + 1) + ", " +
                   Int(depth + 1) + ")";
        default:
            return "string(" + Int(depth + 1) + ")";
        }
    }
    // A string object (a literal is a char pointer): for methods and string& parameters.
    std::string Object(int depth) { return "string(" + Str(depth) + ")"; }
    std::string Statement(int depth) {
        // From depth 3 on there are no branches or loops. Loops thus nest at most three deep,
        // using k0 to k2, and with at most 8 rounds each the innermost body runs at most 8 * 8 * 8
        // = 512 times per outermost loop.
        const int pick = m_in.ConsumeIntegralInRange(0, depth >= 3 ? 7 : 9);
        const std::string i = std::to_string(m_in.ConsumeIntegralInRange(0, 3));
        const std::string s = std::to_string(m_in.ConsumeIntegralInRange(0, 2));
        switch (pick) {
        case 0:
            return "i" + i + " = " + Int(1) + ";\n";
        case 1:
            return "d" + std::to_string(m_in.ConsumeIntegralInRange(0, 1)) + " = " + Double(1) + ";\n";
        case 2:
            return "s" + s + " = " + Str(1) + ";\n";
        case 3:
            return "a[(" + Int(1) + ") & 7] = " + Int(1) + ";\n";
        case 4:
            return "s" + s + ".del(" + Int(1) + ", " + Int(1) + ");\n";
        case 5:
            return "s" + s + ".insert(" + Int(1) + ", " + Object(1) + ");\n";
        case 6:
            return "s" + s + " += " + Str(1) + ";\n";
        case 7:
            return "s" + s + ".replace(" + Object(1) + ", " + Object(1) + ", " +
                   (m_in.ConsumeBool() ? "true" : "false") + ");\n";
        case 8:
            return "if (" + Int(1) + ") {\n" + Block(depth + 1) + "} else {\n" + Block(depth + 1) + "}\n";
        default: {
            // The loop variable belongs to its depth and is never assigned by the body.
            const std::string k = "k" + std::to_string(depth);
            return "for (" + k + " = 0; " + k + " < " + std::to_string(m_in.ConsumeIntegralInRange(0, 8)) +
                   "; " + k + "++) {\n" + Block(depth + 1) + "}\n";
        }
        }
    }
    std::string Block(int depth) {
        std::string out;
        const int count = m_in.ConsumeIntegralInRange(0, 4);
        for (int n = 0; n < count; ++n)
            out += Statement(depth);
        return out;
    }

    // Borrowed from the caller, which has already drawn the call arguments from it.
    FuzzedDataProvider& m_in;
};

} // namespace

// A constant division by zero skips the input, any other refusal aborts, and a program that
// compiles is called twice.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool print = std::getenv("WENDLOCH_FUZZ_PRINT") != nullptr;
    // A local static is initialised once, so the compiler, engine and library are set up at the
    // first input and serve the later ones.
    static const bool ready = [] {
        scInstall_Compiler();
        scInit_Engine();
        scRegister_StdLib();
        return true;
    }();
    (void)ready;
    FuzzedDataProvider in(data, size);
    // The arguments take the first 8 bytes drawn and the statement count one more, so an input of
    // up to 9 bytes gives an empty body.
    const uint32_t p0 = in.ConsumeIntegral<uint32_t>();
    const uint32_t p1 = in.ConsumeIntegral<uint32_t>();
    const std::string text = Generator(in).Program();
    if (print) std::fprintf(stderr, "%s\n", text.c_str());
    scScript* script = scCompile_Text(text.c_str());
    // The message is read only after a failure, because the resets here zero scErrorNo and leave
    // the text alone. The grammar can produce such a case itself, for example (2 / 0).
    if ((!script || scErrorNo != 0) && std::strstr(scErrorMsg, "Division by zero")) {
        // Constant operands are folded by the compiler, which refuses a constant division by zero.
        if (script) scFree_Script(script);
        scErrorNo = 0;
        return 0;
    }
    if (!script || scErrorNo != 0) {
        // Every other program of the grammar compiles: a refusal is a fault of the grammar or the compiler.
        std::fprintf(stderr, "%s\n%s\n", text.c_str(), scErrorMsg);
        std::abort();
    }
    if (scInstance* instance = scCreate_Instance(script)) {
        const int handle = scGet_Symbol(instance, "t");
        // The second call uses the same instance, so it meets whatever the first one left there.
        // The error is zeroed before each call so that a failed first run is not carried into the
        // second.
        for (int run = 0; run < 2 && handle >= 0; ++run) {
            scErrorNo = 0;
            scCall_Instance(instance, handle, {p0, p1});
        }
        scFree_Instance(instance);
    }
    scFree_Script(script);
    // A runtime error left here could be taken for a compile error of the next input and abort the
    // run.
    scErrorNo = 0;
    return 0;
}
