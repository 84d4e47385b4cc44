#pragma once
#include <string>
#include <vector>

// Scripted input of a headless run, one event a line:
//   FRAME mousemove X Y          (window pixel, origin top-left)
//   FRAME lbutton down|up
//   FRAME rbutton down|up
//   FRAME key DIK_NAME down|up
// Blank lines and lines starting with '#' are skipped.
struct CWHeadlessEvent {
    enum Kind { MouseMove, LButton, RButton, Key } kind = MouseMove;
    int nFrame = 0;
    int nX = 0, nY = 0; // mousemove
    int nDik = 0;       // key
    bool bDown = false; // buttons and keys
};

// Parses the whole text; on an error `error` names the line and nothing is returned.
bool ParseHeadlessInput(const std::string& text, std::vector<CWHeadlessEvent>& out, std::string& error);

// Queues the events of one frame for the platform layer, in file order. The mouse starts at (0, 0).
class CWHeadlessInput {
  public:
    explicit CWHeadlessInput(std::vector<CWHeadlessEvent> events) : m_Events(std::move(events)) {}
    void QueueFrame(int frame);

  private:
    std::vector<CWHeadlessEvent> m_Events;
    int m_nMouseX = 0, m_nMouseY = 0;
};
