/*
 * Steps one global seed with wrapping unsigned arithmetic; equal seeds repeat the sequence.
 */
#include "Random.h"

namespace {
uint32_t g_nRandomSeed = 1;
}

int RandomNext() {
    g_nRandomSeed = g_nRandomSeed * 214013u + 2531011u;
    return int((g_nRandomSeed >> 16) & 0x7FFF);
}

void RandomSeed(uint32_t seed) {
    g_nRandomSeed = seed;
}
