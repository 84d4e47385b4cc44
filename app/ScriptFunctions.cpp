#include "GameWindow.h"
#include "Shell.h"
#include "ShellOpen.h"

#include <string>

namespace {
// Built on first use: no global constructor.
std::string& GameFolder() {
    static std::string folder;
    return folder;
}
} // namespace

void SetGameFolder(const std::string& folder) {
    GameFolder() = folder;
}
const std::string& GetGameFolder() {
    return GameFolder();
}

void CloseApp() {
    if (!g_pGameWindow) return;
    CWMessage msg;
    msg.type = CWMessageType::Close;
    g_pGameWindow->PostMessage(msg);
}

void ShellExecute(const char* text) {
    try {
        ShellOpen(text, GameFolder());
    } catch (...) {
        // A failing opener never reaches the script that asked for it.
    }
}
