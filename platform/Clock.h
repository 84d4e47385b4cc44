#pragma once
#include <cstdint>
#include <ctime>

// Millisecond wall clock in place of timeGetTime: monotonic, 32 bits, wraps; never starts at 0.
uint32_t timeGetTime();

// Tests and the headless runner replace the clock; null restores the system clock.
using ClockSource = uint32_t (*)();
void SetClockSource(ClockSource source);

// Local calendar time (for save-game stamps); replaceable so headless runs repeat exactly.
using LocalTimeSource = void (*)(std::tm& out);
void GetLocalTimeNow(std::tm& out);
void SetLocalTimeSource(LocalTimeSource source);
