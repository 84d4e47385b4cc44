#pragma once
#include <string>
#include <vector>

// Opening a document or an address with the desktop's opener, in place of the shell's "open".

// What a text asks to open: an address (http, https, mailto; "www." taken as http), or a file
// inside the game folder (absolute path returned). False when the text is refused; `out` is then
// empty. Names may use '\' or '/' and never leave the folder.
bool ResolveShellTarget(const char* text, const std::string& gameFolder, std::string& out);

// Starts a program with an argument vector (argv[0] is searched in PATH); no shell is involved.
// Tests replace it; null restores the real one.
using ShellLauncher = bool (*)(const std::vector<std::string>& argv);
void SetShellLauncher(ShellLauncher launcher);

// Resolves `text` and starts the opener on it; returns at once. A null or empty text does nothing.
// Refused texts are logged. The result of the opener is not examined.
void ShellOpen(const char* text, const std::string& gameFolder);
