#include "HeadlessInput.h"

#include "DirectInput.h"
#include "KeyCodes.h"

#include <SDL2/SDL.h>
#include <sstream>

namespace {

bool ParseInt(const std::string& s, int& out) {
    if (s.empty() || s.size() > 9) return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    int v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = s[0] == '-' ? -v : v;
    return true;
}

bool ParseState(const std::string& s, bool& down) {
    if (s == "down")
        down = true;
    else if (s == "up")
        down = false;
    else
        return false;
    return true;
}

} // namespace

bool ParseHeadlessInput(const std::string& text, std::vector<CWHeadlessEvent>& out, std::string& error) {
    out.clear();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;)
            w.push_back(s);
        if (w.empty() || w[0][0] == '#') continue;
        CWHeadlessEvent e;
        bool ok = w.size() >= 3 && ParseInt(w[0], e.nFrame) && e.nFrame >= 0;
        if (ok && w[1] == "mousemove") {
            e.kind = CWHeadlessEvent::MouseMove;
            ok = w.size() == 4 && ParseInt(w[2], e.nX) && ParseInt(w[3], e.nY);
        } else if (ok && (w[1] == "lbutton" || w[1] == "rbutton")) {
            e.kind = w[1] == "lbutton" ? CWHeadlessEvent::LButton : CWHeadlessEvent::RButton;
            ok = w.size() == 3 && ParseState(w[2], e.bDown);
        } else if (ok && w[1] == "key") {
            e.kind = CWHeadlessEvent::Key;
            ok = w.size() == 4 && (e.nDik = DikFromName(w[2].c_str())) > 0 && ParseState(w[3], e.bDown);
        } else {
            ok = false;
        }
        if (!ok) {
            error = "input line " + std::to_string(number) + ": " + line;
            out.clear();
            return false;
        }
        out.push_back(e);
    }
    return true;
}

void CWHeadlessInput::QueueFrame(int frame) {
    if (frame == 0) {
        // The pointer starts on the window's top-left pixel.
        SDL_Event start;
        SDL_zero(start);
        start.type = SDL_MOUSEMOTION;
        SDL_PushEvent(&start);
    }
    for (const CWHeadlessEvent& e : m_Events) {
        if (e.nFrame != frame) continue;
        SDL_Event ev;
        SDL_zero(ev);
        switch (e.kind) {
        case CWHeadlessEvent::MouseMove:
            ev.type = SDL_MOUSEMOTION;
            ev.motion.x = e.nX;
            ev.motion.y = e.nY;
            ev.motion.xrel = e.nX - m_nMouseX;
            ev.motion.yrel = e.nY - m_nMouseY;
            m_nMouseX = e.nX;
            m_nMouseY = e.nY;
            SDL_PushEvent(&ev);
            break;
        case CWHeadlessEvent::LButton:
        case CWHeadlessEvent::RButton:
            ev.type = e.bDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            ev.button.button = e.kind == CWHeadlessEvent::LButton ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT;
            ev.button.state = e.bDown ? SDL_PRESSED : SDL_RELEASED;
            ev.button.x = m_nMouseX;
            ev.button.y = m_nMouseY;
            SDL_PushEvent(&ev);
            break;
        case CWHeadlessEvent::Key: {
            SDL_Scancode sc = ScancodeFromDik(e.nDik);
            if (sc == SDL_SCANCODE_UNKNOWN) {
                // Keys SDL has no name for reach the key array only.
                InputKey(e.nDik, e.bDown);
                break;
            }
            ev.type = e.bDown ? SDL_KEYDOWN : SDL_KEYUP;
            ev.key.state = e.bDown ? SDL_PRESSED : SDL_RELEASED;
            ev.key.keysym.scancode = sc;
            ev.key.keysym.sym = SDL_GetKeyFromScancode(sc);
            SDL_PushEvent(&ev);
            break;
        }
        }
    }
}
