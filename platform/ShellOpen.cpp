/*
 * Turns a text into a web or mail address or the path of a regular file inside the game folder,
 * and passes the result to xdg-open. ShellOpen first runs the text through ResolveShellTarget and
 * launches nothing when that refuses. The launcher is one pointer shared by the whole process;
 * while it is null, the opener is started through an intermediate child process.
 */
#include "ShellOpen.h"

#include "Log.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

ShellLauncher g_pLauncher = nullptr;

// The prefix must be in lower case, because just the text is folded. A text shorter than the
// prefix fails at its terminating zero.
bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != *prefix) return false;
    }
    return true;
}

bool HasControlChars(const char* text) {
    // Read as unsigned, so UTF-8 bytes from 0x80 up are not negative and do not pass for values
    // below 0x20.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < 0x20 || *p == 0x7F) return true;
    return false;
}

// Starts the program from a short-lived child that exits at once, so the opener is adopted by init
// (no zombie is left behind) and the game never waits for it.
bool SpawnDetached(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        pid_t pid = 0;
        // _exit skips the exit handlers and the stdio buffers inherited from the parent, which
        // would otherwise run or be flushed twice. The exit status carries the outcome of
        // posix_spawnp back to the parent.
        _exit(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RealLauncher(const std::vector<std::string>& argv) {
    return SpawnDetached(argv);
}

} // namespace

void SetShellLauncher(ShellLauncher launcher) {
    g_pLauncher = launcher;
}

bool ResolveShellTarget(const char* text, const std::string& gameFolder, std::string& out) {
    out.clear();
    if (!text || !*text || HasControlChars(text)) return false;
    if (StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://") ||
        StartsWithNoCase(text, "mailto:")) {
        out = text;
        return true;
    }
    if (std::strncmp(text, "www.", 4) == 0) {
        out = std::string("http://") + text;
        return true;
    }
    // A file: relative, no drive or scheme, no component "..".
    std::string name(text);
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name[0] == '/' || name.find(':') != std::string::npos) return false;
    size_t start = 0;
    // "a/../b" is refused at its second component, while "a..b" is a single component and passes.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    char folder[PATH_MAX], file[PATH_MAX];
    if (gameFolder.empty() || !realpath(gameFolder.c_str(), folder)) return false;
    std::string joined = std::string(folder) + "/" + name;
    if (!realpath(joined.c_str(), file)) return false;
    // Links must not lead out of the folder either.
    size_t n = std::strlen(folder);
    // The character after the prefix must be a separator: with the folder /games/w, the file
    // /games/w2/a matches the prefix but has '2' there and is refused. The root folder already
    // ends in its separator, hence the exception.
    if (std::strncmp(file, folder, n) != 0 || (file[n] != '/' && !(n == 1 && folder[0] == '/'))) return false;
    struct stat st {};
    if (stat(file, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out = file;
    return true;
}

void ShellOpen(const char* text, const std::string& gameFolder) {
    if (!text || !*text) return;
    std::string target;
    if (!ResolveShellTarget(text, gameFolder, target)) {
        WriteLogF("ShellExecute refused: %s", text);
        return;
    }
    std::vector<std::string> argv{"xdg-open", target};
    (g_pLauncher ? g_pLauncher : RealLauncher)(argv);
}
