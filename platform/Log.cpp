/*
 * Passes log text to one replaceable sink, held in a function-local static so that it exists at
 * the first call.
 */
#include "Log.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace {
LogSink& Sink() {
    static LogSink sink;
    return sink;
}
} // namespace

void WriteLog(const char* text) {
    if (!text) return;
    LogSink& sink = Sink();
    if (sink) sink(text);
}

void WriteLogF(const char* format, ...) {
    if (!format || !Sink()) return;
    // Longer text is cut to 2047 characters plus the terminating zero.
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    WriteLog(buffer);
}

LogSink SetLogSink(LogSink sink) {
    return std::exchange(Sink(), std::move(sink));
}
