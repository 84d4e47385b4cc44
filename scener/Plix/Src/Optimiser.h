#pragma once
// The code optimiser, between code generation and the image writer. It reads the finished code
// as the virtual CPU would run it and only removes work: loads into registers that nothing reads,
// a register reloaded from the cell it was just stored to, NOT before a conditional jump (the jump
// takes the opposite sense), adjacent constant additions to one register, and jumps to jumps or
// to the next word. The instruction set and the image layout stay as they are; code offsets move,
// so jumps, calls, forks, exports and the clean-up routine's offset are carried over.
#include <cstdint>
#include <vector>

// Rewrites code (length bytes; the result is never longer). entries are offsets the outside
// reaches (code start, the clean-up routine, exported functions). On success newOffset has one
// entry per old offset 0..length: where that offset went. False leaves the code untouched: the
// code has a shape the optimiser does not take on (a word it cannot read, a jump into the middle
// of a word, a register that holds a code offset).
bool scoptOptimise(std::vector<uint8_t>* code, const std::vector<uint32_t>& entries,
                   std::vector<uint32_t>* newOffset);
