/*
 * Gives the time in milliseconds and the local calendar time, each from its installed source
 * function when there is one and from the system otherwise.
 */
#include "Clock.h"

#include <ctime>

namespace {

ClockSource g_pClockSource = nullptr;
LocalTimeSource g_pLocalTimeSource = nullptr;

uint32_t SystemClock() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Summed in 64 bits and then cut to 32, so the result wraps about every 49.7 days.
    uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    // Offset so that a freshly booted machine still never reads 0 (callers treat 0 as "never").
    return uint32_t(ms + 0x10000u);
}

} // namespace

uint32_t timeGetTime() {
    return g_pClockSource ? g_pClockSource() : SystemClock();
}

void SetClockSource(ClockSource source) {
    g_pClockSource = source;
}

void GetLocalTimeNow(std::tm& out) {
    if (g_pLocalTimeSource) {
        g_pLocalTimeSource(out);
        return;
    }
    time_t now = time(nullptr);
    localtime_r(&now, &out);
}

void SetLocalTimeSource(LocalTimeSource source) {
    g_pLocalTimeSource = source;
}
