/*
 * Hooks the log while the object lives: each text logged is appended to a public vector that tests
 * query by whole line or by substring. Captures that overlap must end in reverse order, since each
 * one puts back the sink it found.
 */
#pragma once
#include "Log.h"

#include <algorithm>
#include <string>
#include <vector>

// Installs a capturing log sink for the lifetime of the object.
class LogCapture {
  public:
    LogCapture() {
        // The sink holds this pointer, hence no copying.
        m_previous = SetLogSink([this](const char* text) { lines.emplace_back(text); });
    }
    ~LogCapture() { SetLogSink(std::move(m_previous)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool Has(const std::string& text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }
    size_t Count(const std::string& text) const { return std::count(lines.begin(), lines.end(), text); }
    bool HasSubstring(const std::string& part) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    void Clear() { lines.clear(); }

    std::vector<std::string> lines;

  private:
    LogSink m_previous;
};
