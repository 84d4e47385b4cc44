// plix: compiles Plix scripts, runs their exported functions and dumps compiled images. Scripts
// compile as the engine compiles object scripts: with the engine's headers and host symbols.
#include "Driver.h"
#include "Engine.h"
#include "HostBinding.h"
#include "Plix.h"
#include "ScriptApi.h"
#include "ToolUsage.h"
#include "Vcpucode.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "plix check [--bare] [--no-optimise] FILE.scv | plix run [--bare] [--no-optimise] [--double] "
    "[--test-api] FILE.scv FUNCTION [ARG...] | plix dump [--bare] [--no-optimise] FILE.scv";

const char kHelp[] =
    "Compiles Plix scripts as the engine does, with its headers (\"scener\", \"input\", \"queststate\")\n"
    "and host symbols.\n"
    "  check FILE.scv   compiles; errors go to stderr as FILE:LINE: error N: MESSAGE (exit 1)\n"
    "  run FILE.scv FUNCTION [ARG...]\n"
    "                   runs an exported function and prints its result; an argument with a point is\n"
    "                   a double (two words), any other an integer word\n"
    "  dump FILE.scv    prints the compiled image: header, exports, imports and code\n"
    "  --bare           the compiler alone: no engine headers or host symbols\n"
    "  --no-optimise    compiles without the code optimiser\n"
    "  --double         run: the result is a double\n"
    "  --test-api       run: adds print(int), prints(char*) and printd(double)\n";

int Usage(const std::string& problem) {
    return UsageError("plix", problem, kUsage);
}

// The shell's script functions have no window to act on here.
void NoCloseApp() {}
void NoShellExecute(const char*) {}

// The engine's script API, or with bare the compiler alone.
void StartEngine(bool bare) {
    // Run and OneFile call this before CompileFile, so that the host symbols exist when the script
    // is compiled.
    if (bare) {
        scInstall_Compiler();
        scInit_Engine();
        return;
    }
    RegisterScriptApi();
    RegisterShellFunctions(&NoCloseApp, &NoShellExecute);
}

bool ReadFile(const char* path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

// "name(line) Error :message": the line number and the message; several errors are joined by
// ",\n" and each keeps its own head, so only the first head is taken apart.
void PrintCompileError(const char* file) {
    std::string m = scErrorMsg;
    int line = 0;
    size_t head = m.find(") Error :");
    // Searched backwards from the head, so a parenthesis inside the file name is not taken for the
    // one before the line number.
    size_t open = head == std::string::npos ? std::string::npos : m.rfind('(', head);
    std::string message = m;
    std::string name = file;
    // open >= 2 comes before the look at open - 1 and keeps open - 2 from going below zero.
    if (open != std::string::npos && m[0] == '"' && open >= 2 && m[open - 1] == '"')
        name = m.substr(1, open - 2); // an error inside an included file names that file
    if (open != std::string::npos) {
        line = std::atoi(m.substr(open + 1, head - open - 1).c_str());
        message = m.substr(head + 9);
    }
    std::fprintf(stderr, "%s:%d: error %d: %s\n", name.c_str(), line, scErrorNo, message.c_str());
}

// Returns a script that the caller has to release with scFree_Script, or null. With report false a
// compile error is not printed, but an unreadable file still is.
scScript* CompileFile(const char* file, bool report = true) {
    std::string text;
    if (!ReadFile(file, &text)) {
        std::fprintf(stderr, "plix: cannot read %s\n", file);
        return nullptr;
    }
    scScript* script = scCompile_Text(text.c_str());
    // An error number counts as a failure even when a script came back; that script is released
    // here.
    if (!script || scErrorNo) {
        if (report) PrintCompileError(file);
        if (script) scFree_Script(script);
        return nullptr;
    }
    return script;
}

// Host functions for trying scripts out.
void PrintInt(int n) {
    std::printf("%d\n", n);
}
void PrintText(const char* text) {
    std::printf("%s\n", text);
}
void PrintDouble(double d) {
    std::printf("%.17g\n", d);
}

void RegisterTestApi() {
    scAdd_External_Symbol("print", &PrintInt);
    scAdd_External_Symbol("prints", &PrintText);
    scAdd_External_Symbol("printd", &PrintDouble);
}

// The options after the command, up to the first other argument.
struct Options {
    bool bare = false, noOptimise = false, wantDouble = false, testApi = false;
};

// Leaves i on the first argument that does not begin with "--". Without forRun, --double and
// --test-api count as unknown options. A result other than 0 is the exit code, with the message
// already printed.
int ParseOptions(int argc, char** argv, int& i, bool forRun, Options& o) {
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        if (!std::strcmp(argv[i], "--bare"))
            o.bare = true;
        else if (!std::strcmp(argv[i], "--no-optimise"))
            o.noOptimise = true;
        else if (forRun && !std::strcmp(argv[i], "--double"))
            o.wantDouble = true;
        else if (forRun && !std::strcmp(argv[i], "--test-api"))
            o.testApi = true;
        else
            return Usage(std::string("unknown option ") + argv[i]);
    }
    return 0;
}

int Run(int argc, char** argv) {
    Options o;
    // argv is still the program's own: 0 is the program, 1 the command, and options start at 2.
    int i = 2;
    if (int rc = ParseOptions(argc, argv, i, true, o)) return rc;
    if (argc - i < 2) return Usage("run needs a file and a function");
    StartEngine(o.bare);
    if (o.noOptimise) scSet_Option(1102, 0);
    const bool wantDouble = o.wantDouble, testApi = o.testApi;
    const char* file = argv[i];
    const char* function = argv[i + 1];
    // Comes before the compile, so that calls to print, prints and printd in the script find their
    // symbols.
    if (testApi) RegisterTestApi();
    scScript* script = CompileFile(file);
    if (!script) return 1;
    scInstance* instance = scCreate_Instance(script);
    if (!instance) {
        std::fprintf(stderr, "runtime error: %s\n", scErrorMsg);
        scFree_Script(script);
        return 1;
    }
    // Arguments are passed as one run of 32-bit words. "3 1.5" gives three of them, on a
    // little-endian machine 3, 0 and 0x3FF80000, and the call below gets a length of 12 bytes.
    std::vector<uint32_t> words;
    for (int a = i + 2; a < argc; ++a) {
        // The point alone decides: "2.0" is a double, while "1e3" is an integer that strtol ends
        // at the "e", giving 1.
        if (std::strchr(argv[a], '.')) {
            double d = std::strtod(argv[a], nullptr);
            uint32_t w[2];
            std::memcpy(w, &d, 8);
            words.push_back(w[0]);
            words.push_back(w[1]);
        } else {
            // Base 0 also takes hexadecimal "0x1F" and octal "010", which is 8. The cast keeps the
            // low 32 bits, so "-1" becomes 0xFFFFFFFF.
            words.push_back(uint32_t(std::strtol(argv[a], nullptr, 0)));
        }
    }
    int rc = 0;
    int handle = scGet_Symbol(instance, function);
    // A negative handle without error 101 means that the name was not found; with 101 the engine's
    // own text tells the reason.
    if (handle < 0 || scErrorNo == 101) {
        if (scErrorNo == 101)
            std::fprintf(stderr, "runtime error: %s\n", scErrorMsg);
        else
            std::fprintf(stderr, "runtime error: `%s' is not exported\n", function);
        rc = 1;
    } else {
        // Cleared so that a 101 after the call can come only from the call itself.
        scErrorNo = 0;
        uint64_t result = sciVCall(instance, handle, -1, words.data(), words.size() * 4);
        if (scErrorNo == 101) {
            std::fprintf(stderr, "runtime error: %s\n", scErrorMsg);
            rc = 1;
        } else if (wantDouble) {
            // The result comes back as 64 bits; for a double all of them are reinterpreted, not
            // converted.
            double d;
            std::memcpy(&d, &result, 8);
            std::printf("%.17g\n", d);
        } else {
            // Just the low 32 bits count here, read as signed: 0xFFFFFFFF prints as -1.
            std::printf("%d\n", int32_t(uint32_t(result)));
        }
    }
    // The instance was created from the script, so it is released first.
    scFree_Instance(instance);
    scFree_Script(script);
    return rc;
}

// memcpy lets p stand at any address; reading through a cast pointer would need alignment.
int32_t Word(const uint8_t* p) {
    int32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// True for the opcodes whose immediate value takes 8 bytes as a double instead of 4. The range
// test relies on the order of the scop_ values from DADD to DCMPNL.
bool WideImmediate(int op) {
    return op == scop_DPUSH || op == scop_DNEG || (op >= scop_DADD && op <= scop_DCMPNL) || op == scop_DMOV ||
           op == scop_DINT || op == scop_DFLT || op == scop_DFIX;
}

// A register gives "r2", or "[r2]" as an address; the number 8 with mem set and base 3 gives
// "[fp+8]". An address is a 4-byte word even for a wide opcode, so the double is read only without
// mem. imm is not read for a register and may then point at the end of the code.
std::string Operand(bool reg, bool mem, int base, uint32_t regNo, const uint8_t* imm, bool wide) {
    static const char* const bases[] = {"", "const+", "data+", "fp+"};
    std::string s;
    char buf[64];
    if (reg)
        std::snprintf(buf, sizeof(buf), "r%u", regNo);
    else if (wide && !mem) {
        double d;
        std::memcpy(&d, imm, 8);
        std::snprintf(buf, sizeof(buf), "%.17g", d);
    } else
        std::snprintf(buf, sizeof(buf), "%d", Word(imm));
    if (mem) return std::string("[") + bases[base & 3] + buf + "]";
    return buf;
}

// Instruction words start at multiples of 4, while one-byte opcodes may also stand between them.
// Each pass either moves at forward or leaves the loop.
void Disassemble(const uint8_t* code, int32_t size) {
    for (int32_t at = 0; at < size;) {
        uint8_t b = code[at];
        // An NAO at 5 rounds up to 8 and skips the word there, so the listing goes on at 12. At a
        // multiple of 4 the byte is not treated this way.
        if (at % 4 && b == scop_NAO) {
            // The rest of a jump whose first bytes were overwritten by LEAVE RET: its flag bytes
            // and its displacement word.
            at = ((at + 3) & ~3) + 4;
            continue;
        }
        // Off a multiple of 4 any byte is taken as a one-byte opcode, and the test against 62
        // keeps the table index in range. NOP bytes are passed over without a line.
        if (at % 4 || (b >= scop_RET && b <= scop_NOP)) {
            if (b != scop_NOP) std::printf("%6d  %s\n", at, b < 62 ? scOpcodes[b].name : "?");
            ++at;
            continue;
        }
        // Fewer than 4 bytes are left, too few for an instruction word, so the listing ends.
        if (at + 4 > size) break;
        uint32_t w = uint32_t(Word(code + at));
        // Compared as a whole word before decoding, since its low bits would otherwise be taken
        // for an opcode.
        if (w == scvcpu_TIMESLICE) {
            std::printf("%6d  .timeslice\n", at);
            at += 4;
            continue;
        }
        // Six bits give 0 to 63, but the table is used only up to 61; 62 and 63 are printed as
        // plain words.
        int op = int(w & 0x3f);
        if (op >= 62) {
            std::printf("%6d  .word 0x%08x\n", at, w);
            at += 4;
            continue;
        }
        int start = at;
        at += 4;
        std::string text = scOpcodes[op].name;
        int n = scOpcodes[op].operands;
        // b1 holds the operand flags, b2 and b3 register numbers.
        uint32_t b1 = (w >> 8) & 0xff, b2 = (w >> 16) & 0xff, b3 = (w >> 24) & 0xff;
        bool wide = WideImmediate(op);
        if (n == 1) {
            // Bit 0 of b1 marks an address, bit 1 a register, bits 2 and 3 the base. A b1 of 0x0D
            // is an address with base 3 and no register: "[fp+N]", with N in the next 4 bytes.
            bool mem = b1 & 1, reg = b1 & 2;
            int bytes = reg ? 0 : (wide && !mem ? 8 : 4);
            // Tested before Operand reads the value, so a cut-off instruction does not lead past
            // the end of the code.
            if (at + bytes > size) break;
            text += " " + Operand(reg, mem, int((b1 >> 2) & 3), b2, code + at, wide);
            at += bytes;
        } else if (n == 2) {
            // The address marks sit in bits 6 and 7, above the opcode; b1 holds the register marks
            // in bits 0 and 4 and the bases in bits 1-2 and 5-6. With 0x40 set, 0x80 clear and b1
            // = 0x16, the text is "[fp+N], rM": N is the following word, M is b3, and the
            // instruction takes 8 bytes.
            bool mem1 = w & 0x40, mem2 = w & 0x80, reg1 = b1 & 1, reg2 = b1 & 0x10;
            int bytes1 = reg1 ? 0 : 4;
            if (at + bytes1 > size) break;
            text += " " + Operand(reg1, mem1, int((b1 >> 1) & 3), b2, code + at, false);
            at += bytes1;
            // Only the second operand can be an 8-byte double; the first takes 4 bytes at most.
            int bytes2 = reg2 ? 0 : (wide && !mem2 ? 8 : 4);
            if (at + bytes2 > size) break;
            text += ", " + Operand(reg2, mem2, int((b1 >> 5) & 3), b3, code + at, wide);
            at += bytes2;
        }
        std::printf("%6d  %s\n", start, text.c_str());
    }
}

int Dump(const char* file) {
    scScript* script = CompileFile(file);
    if (!script) return 1;
    const scScriptHeader& h = script->header;
    // The offsets in the header count from the start of the script itself, so its address serves
    // as the base of the image.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(script);
    std::printf("version %d\nsize %d\nsections %d\nexports %d\ncode %d\ndata_at %d\nconsts %d\ninits %d\n",
                h.version, h.size, h.sections, h.exports, h.code, h.data_at, h.consts, h.inits);
    std::printf("code_size %d\ndata_size %d\nconsts_size %d\nstack_size %d\nimports %d\ninit_code %d\n"
                "exit_code %d\n",
                h.code_size, h.data_size, h.consts_size, h.stack_size, h.imports, h.init_code, h.exit_code);
    const char* title = scGet_Title(script);
    std::printf("title %s\n", title ? title : "");
    // An entry is a name with its zero byte, filled up to a multiple of 4, then two words. "main"
    // takes (4 + 4) & ~3 = 8 bytes, so its words are at +8 and +12 and the next entry at +16. An
    // empty name or the next section ends the list.
    for (int32_t at = h.exports; at < h.imports && bytes[at];) {
        const char* name = reinterpret_cast<const char*>(bytes + at);
        int32_t w = at + ((int32_t(std::strlen(name)) + 4) & ~3);
        std::printf("export %s %d %d\n", name, Word(bytes + w), Word(bytes + w + 4));
        at = w + 8;
    }
    for (int32_t at = h.imports; at < h.code && bytes[at];) {
        const char* name = reinterpret_cast<const char*>(bytes + at);
        int32_t w = at + ((int32_t(std::strlen(name)) + 4) & ~3);
        // Printed for an import are the offset of its first word within the imports, not that
        // word's content, and then the value of the second word.
        std::printf("import %s %d %d\n", name, w - h.imports, Word(bytes + w + 4));
        at = w + 8;
    }
    Disassemble(bytes + h.code, h.code_size);
    // Released last, since bytes and the names point into the script.
    scFree_Script(script);
    return 0;
}

// check and dump: options, then exactly one file.
int OneFile(int argc, char** argv, int (*command)(const char*)) {
    Options o;
    int i = 2;
    if (int rc = ParseOptions(argc, argv, i, false, o)) return rc;
    // argv[1] is the command's own word, so check and dump share this message.
    if (argc - i != 1) return Usage(std::string(argv[1]) + " needs one file");
    StartEngine(o.bare);
    if (o.noOptimise) scSet_Option(1102, 0);
    return command(argv[i]);
}

// Prints nothing when the script compiles; CompileFile has already told the reason when it does
// not.
int Check(const char* file) {
    scScript* script = CompileFile(file);
    if (!script) return 1;
    scFree_Script(script);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("no command");
    if (IsHelpArgument(argv[1])) return PrintHelp(kUsage, kHelp);
    // The commands get the full argument list, which is why their options start at index 2.
    if (!std::strcmp(argv[1], "check")) return OneFile(argc, argv, &Check);
    if (!std::strcmp(argv[1], "run")) return Run(argc, argv);
    if (!std::strcmp(argv[1], "dump")) return OneFile(argc, argv, &Dump);
    return Usage(std::string("unknown command ") + argv[1]);
}
