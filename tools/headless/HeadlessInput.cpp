/*
 * Turns an input script into a list of events and replays them frame by frame. Parsing checks each
 * line by its word count and gives up the whole script at the first bad one. Replay keeps the last
 * pointer position, from which motion deltas and button positions come, so frames have to be
 * queued in rising order and once each.
 */
#include "HeadlessInput.h"

#include "GameWindow.h"
#include "KeyCodes.h"

#include <sstream>

namespace {

// At most nine characters, so the largest value, 999999999, fits an int and the sum cannot
// overflow. "-" alone and "+5" are refused.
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
        // Splitting into words would drop the '\r' anyway; it is removed for the error text, which
        // quotes the line.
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
    // The pointer starts on the window's top-left pixel.
    if (frame == 0) QueueMouseMotion(0, 0, 0, 0);
    // The whole list is scanned for each frame, so the script's lines need not be sorted by frame.
    for (const CWHeadlessEvent& e : m_Events) {
        if (e.nFrame != frame) continue;
        switch (e.kind) {
        case CWHeadlessEvent::MouseMove:
            // Moves to (10, 10) and then (15, 8) queue the deltas (10, 10) and (5, -2).
            QueueMouseMotion(e.nX, e.nY, e.nX - m_nMouseX, e.nY - m_nMouseY);
            m_nMouseX = e.nX;
            m_nMouseY = e.nY;
            break;
        case CWHeadlessEvent::LButton:
        case CWHeadlessEvent::RButton:
            QueueMouseButton(e.kind == CWHeadlessEvent::LButton ? 0 : 1, e.bDown, m_nMouseX, m_nMouseY);
            break;
        case CWHeadlessEvent::Key:
            QueueKey(e.nDik, e.bDown);
            break;
        }
    }
}
