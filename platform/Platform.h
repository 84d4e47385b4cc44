#pragma once

// The platform layer's process-wide state.

// Headless (true): the offscreen video and dummy audio drivers (an audio driver the environment
// names stays) and message boxes as log lines. Call before the first window or audio device.
void UsePlatformMode(bool bHeadless);
// Shuts the platform library down: the last call of a run.
void QuitPlatform();

// Owns the platform for a scope: the mode when built, the shut-down when gone. The engine builds
// it first and destroys it last.
class CWPlatform {
  public:
    explicit CWPlatform(bool bHeadless) { UsePlatformMode(bHeadless); }
    ~CWPlatform() { QuitPlatform(); }
    CWPlatform(const CWPlatform&) = delete;
    CWPlatform& operator=(const CWPlatform&) = delete;
};
