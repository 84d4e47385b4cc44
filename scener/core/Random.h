#pragma once
// The engine's one random generator, shared by scripts and particles: seed * 214013 + 2531011,
// result bits 16 to 30 (0 to 32767). The seed is 1 at start.
#include <cstdint>

int RandomNext();
void RandomSeed(uint32_t seed);
