// Interpreter speed on hand-assembled loops; the counter "instr/s" counts executed instructions
// (each one-byte instruction of a packed word counts as one).
#include "HostBinding.h"
#include "PlixAsm.h"

#include <benchmark/benchmark.h>

using namespace plixasm;

namespace {

int BenchAdd(int a, int b) {
    return a + b;
}

// Owns a script whose function "f" runs the given body in a countdown loop, and the instance it is
// called on.
struct Loop {
    scScript* script = nullptr;
    scInstance* instance = nullptr;
    int handle = -1;
    // Builds "f": r2 = iterations; body; SUB r2, 1; JTRUE r2, body.
    Loop(int iterations, const std::function<void(Asm&, Image&)>& body,
         const std::function<void(Asm&, Image&)>& after = {}) {
        scInit_Engine();
        scAdd_External_Symbol("bench_add", &BenchAdd);
        Image img;
        // Bodies must keep their data operands inside these 64 bytes; the furthest one here is the
        // double at 16, which ends at 24.
        img.dataSize = 64;
        img.code.Ret();
        img.AddExport("f", 4, 0);
        Asm& a = img.code;
        a.Mov(Reg(2), Imm(iterations));
        // Taken after the MOV, so that the jump back does not reload the counter.
        uint32_t top = a.Pos();
        body(a, img);
        // The body sees r2 go from the iteration count down to 1. The test comes after the
        // subtraction, so the count must be at least 1: starting from 0, r2 would become -1 and
        // the loop would go on.
        a.Op2(scop_SUB, Reg(2), Imm(1));
        uint32_t j = a.JumpIf(scop_JTRUE, Reg(2));
        a.Land(j, top);
        a.Ret();
        // Code added here lies behind the final RET, so the loop reaches it only by a call.
        if (after) after(a, img);
        script = img.Build();
        instance = scCreate_Instance(script);
        handle = scGet_Symbol(instance, "f");
    }
    ~Loop() {
        // The instance goes before the script it was created from.
        scFree_Instance(instance);
        scFree_Script(script);
    }
};

// perIteration has to include the loop's own SUB and JTRUE: a body of three instructions is passed
// as 5. A script error is looked at once, after the timed loop.
void Run(benchmark::State& state, Loop& loop, int perIteration, int iterations) {
    for (auto _ : state)
        benchmark::DoNotOptimize(scCall_Instance(loop.instance, loop.handle));
    if (scErrorNo) state.SkipWithError(scErrorMsg);
    state.counters["instr/s"] = benchmark::Counter(
        double(state.iterations()) * (double(perIteration) * iterations + 3), benchmark::Counter::kIsRate);
}

constexpr int kIterations = 1000000;

void BM_IntegerArithmetic(benchmark::State& state) {
    Loop loop(kIterations, [](Asm& a, Image&) {
        a.Op2(scop_ADD, Reg(3), Reg(2));
        a.Op2(scop_XOR, Reg(4), Reg(3));
        a.Op2(scop_MUL, Reg(5), Imm(3));
    });
    Run(state, loop, 5, kIterations);
}
BENCHMARK(BM_IntegerArithmetic);

void BM_MemoryOperands(benchmark::State& state) {
    Loop loop(kIterations, [](Asm& a, Image&) {
        a.Op2(scop_ADD, Data(8), Reg(2));
        a.Mov(Reg(4), Data(8));
        a.Op2(scop_MOV, Data(12), Reg(4));
    });
    Run(state, loop, 5, kIterations);
}
BENCHMARK(BM_MemoryOperands);

void BM_DoubleArithmetic(benchmark::State& state) {
    Loop loop(kIterations, [](Asm& a, Image&) {
        a.Op2(scop_DADD, Reg(6), Reg(8));
        a.Op2(scop_DMUL, Reg(10), Dbl(1.0000001));
        a.Op2(scop_DMOV, Data(16), Reg(6));
    });
    Run(state, loop, 5, kIterations);
}
BENCHMARK(BM_DoubleArithmetic);

void BM_Calls(benchmark::State& state) {
    uint32_t callAt = 0;
    // The call is emitted with target 0 because the subroutine has no address yet; the second
    // function patches it. Both run inside the constructor and share callAt by reference.
    Loop loop(
        kIterations, [&](Asm& a, Image&) { callAt = a.Call(0); },
        [&](Asm& a, Image&) {
            a.Patch(callAt, a.Pos());
            a.Enter();
            a.Mov(Reg(0), Frame(0));
            a.LeaveRet();
        });
    Run(state, loop, 7, kIterations);
}
BENCHMARK(BM_Calls);

void BM_HostCalls(benchmark::State& state) {
    // A tenth of the usual iterations, 100,000; Run must get the same number or the rate comes out
    // wrong.
    Loop loop(kIterations / 10, [](Asm& a, Image& i) {
        uint32_t slot = i.AddImport("bench_add", 8);
        a.Push(Imm(2));
        a.Push(Reg(2));
        a.Callex(slot, 8);
    });
    Run(state, loop, 5, kIterations / 10);
}
BENCHMARK(BM_HostCalls);

} // namespace

BENCHMARK_MAIN();
