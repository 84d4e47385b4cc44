#pragma once
#include <string>

// One running game per user: the first start listens on a local socket in $XDG_RUNTIME_DIR; a
// second start connects, asks the running game to show its window and ends.
class CWSingleInstance {
  public:
    // $XDG_RUNTIME_DIR/wendloch.socket, or empty when there is no runtime folder.
    static std::string DefaultPath();

    explicit CWSingleInstance(std::string path = DefaultPath());
    ~CWSingleInstance();
    CWSingleInstance(const CWSingleInstance&) = delete;
    CWSingleInstance& operator=(const CWSingleInstance&) = delete;

    // True when another instance answered and was asked to show its window. Otherwise this
    // instance starts listening (when it can) and false is returned.
    bool HandOver();

    // Takes the requests that wait; true when at least one asked to show the window.
    bool PollShowRequest();

    bool IsListening() const { return m_nListen >= 0; }

  private:
    bool Listen();

    std::string m_strPath;
    int m_nListen = -1;
};
