/*
 * Keeps the game folder in the current shell and carries out the two shell functions offered to
 * scripts.
 */
#include "GameWindow.h"
#include "Shell.h"
#include "ShellOpen.h"

#include <string>

// Defined where CWGameWindow is a complete type, which destroying pWindow needs.
CWShell::CWShell() = default;
CWShell::~CWShell() = default;

void SetGameFolder(const std::string& folder) {
    CWShell::Current()->strGameFolder = folder;
}
const std::string& GetGameFolder() {
    return CWShell::Current()->strGameFolder;
}

// Posts a Close message, so the script returns before the main loop handles it.
void CloseApp() {
    CWShell* shell = CWShell::Current();
    if (!shell || !shell->pWindow) return;
    CWMessage msg;
    msg.type = CWMessageType::Close;
    shell->pWindow->PostMessage(msg);
}

void ShellExecute(const char* text) {
    const CWShell* shell = CWShell::Current();
    if (!shell) return;
    try {
        ShellOpen(text, shell->strGameFolder);
    } catch (...) {
        // A failing opener never reaches the script that asked for it.
    }
}
