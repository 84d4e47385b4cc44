#pragma once

// The live instance of an engine-wide object whose Part names it as a global (the renderer behind
// `camera`, the scene, the picker, the element factories, the shell). The engine builds each one
// in its fixed order; the object becomes current when built and stops being current when
// destroyed, when the one it was built over is current again (a test's fresh object over the
// engine's). The global name stays as an accessor that returns the current object.
template <class T> class CWCurrent {
  public:
    // Null while none is alive.
    static T* Current() { return static_cast<T*>(s_pCurrent); }

  protected:
    CWCurrent() : m_pOuter(s_pCurrent) { s_pCurrent = this; }
    ~CWCurrent() {
        // Usually the newest goes first; one that goes out of turn is taken out of the chain.
        CWCurrent** link = &s_pCurrent;
        while (*link && *link != this)
            link = &(*link)->m_pOuter;
        if (*link) *link = m_pOuter;
    }
    CWCurrent(const CWCurrent&) = delete;
    CWCurrent& operator=(const CWCurrent&) = delete;

  private:
    CWCurrent* m_pOuter;
    static inline CWCurrent* s_pCurrent = nullptr;
};
