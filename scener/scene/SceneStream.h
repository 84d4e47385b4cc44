#pragma once

// The scene's background music, built by the sound module on top of the scene: the scene file's
// stream_sound names its file, and the stream plays looping after the file's stream_sound
// elements were read.
class CWSceneStream {
  public:
    virtual ~CWSceneStream() = default;
    // Opens the named file in place of the one before; false when it cannot be played.
    virtual bool OpenFile(const char* name) = 0;
    virtual bool IsOpened() const = 0;
    virtual void PlayLooping() = 0;
};
