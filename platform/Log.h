#pragma once
#include <functional>

// The single log sink. It writes nothing unless a sink is installed (tests and the headless runner do).
void WriteLog(const char* text);
// Formats with printf rules into a bounded buffer, then hands the text to WriteLog.
void WriteLogF(const char* format, ...);

using LogSink = std::function<void(const char* text)>;
// Installs a sink (an empty function removes it) and returns the previous one.
LogSink SetLogSink(LogSink sink);
