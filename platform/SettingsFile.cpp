/*
 * Keeps named settings in a text file with one name=value per line, as a decimal dword or as hex
 * bytes. Load fills m_Lines from the file, the setters collect changes in m_Written, and the
 * getters ask m_Written first, so a change is visible before it is saved. Save merges m_Written
 * into a fresh reading of the file and swaps the result in by renaming. Nothing reaches the disk
 * until Save is called.
 */
#include "SettingsFile.h"

#include "Log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxFileSize = 1 << 20;
constexpr size_t kMaxBinaryBytes = 256;

// A name must survive a round trip through the file: '=' would end it early and a line break would
// split the line. Bytes from 0x80 up pass, so UTF-8 names work.
bool ValidName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '=' || c == 0x7F) return false;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Creates the missing folders above a file path.
void MakeParentFolders(const std::string& path) {
    // The search starts at 1 to skip the root slash: "/a/b/s" creates "/a", then "/a/b". Results
    // are ignored because a folder may already exist; a real failure shows when Save opens its
    // file.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
        mkdir(path.substr(0, pos).c_str(), 0700);
}

} // namespace

std::string CWSettingsFile::DefaultPath() {
    // This variable is taken as it stands, while the two folder variables below count only as
    // absolute paths. If none serves, the path is empty: Load then returns false and Save refuses.
    const char* env = getenv("WENDLOCH_SETTINGS");
    if (env && *env) return env;
    env = getenv("XDG_CONFIG_HOME");
    if (env && env[0] == '/') return std::string(env) + "/wendloch/settings";
    env = getenv("HOME");
    if (env && env[0] == '/') return std::string(env) + "/.config/wendloch/settings";
    return std::string();
}

CWSettingsFile::CWSettingsFile(std::string path) : m_strPath(std::move(path)) {}

// On failure out may be partly filled, so its content counts only when the result is true.
bool CWSettingsFile::ParseLine(const std::string& text, Value& out) {
    size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    out.strName = text.substr(0, eq);
    if (!ValidName(out.strName)) return false;
    std::string data = text.substr(eq + 1);
    if (data.compare(0, 6, "dword:") == 0) {
        std::string digits = data.substr(6);
        // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum; 9999999999 gets
        // through here and is refused by the range test below.
        if (digits.empty() || digits.size() > 10) return false;
        uint64_t v = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + uint64_t(c - '0');
        }
        if (v > 0xFFFFFFFFu) return false;
        out.bDword = true;
        out.nDword = uint32_t(v);
        return true;
    }
    if (data.compare(0, 4, "hex:") == 0) {
        std::string hex = data.substr(4);
        // Two digits make a byte, so an odd count is refused. "hex:" alone is a valid value of no
        // bytes.
        if (hex.size() % 2 != 0 || hex.size() / 2 > kMaxBinaryBytes) return false;
        out.bDword = false;
        out.bytes.clear();
        for (size_t i = 0; i < hex.size(); i += 2) {
            int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
            if (hi < 0 || lo < 0) return false;
            out.bytes.push_back(uint8_t(hi * 16 + lo));
        }
        return true;
    }
    return false;
}

// Writes the form that ParseLine reads: the byte 0x0A under the name x becomes "x=hex:0a".
std::string CWSettingsFile::FormatValue(const Value& v) {
    std::string s = v.strName + "=";
    if (v.bDword) return s + "dword:" + std::to_string(v.nDword);
    s += "hex:";
    static const char digits[] = "0123456789abcdef";
    for (uint8_t b : v.bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// bRead tells an empty file (true, no lines) from one that could not be opened or is too large
// (false).
std::vector<CWSettingsFile::Line> CWSettingsFile::ReadLines(const std::string& path, bool& bRead) {
    std::vector<Line> lines;
    bRead = false;
    if (path.empty()) return lines;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return lines;
    std::string text;
    char buf[4096];
    size_t n;
    // Stops soon after the limit is passed, so a huge file is never held whole.
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() <= kMaxFileSize)
        text.append(buf, n);
    fclose(f);
    if (text.size() > kMaxFileSize) {
        WriteLogF("Settings file %s is too large; its values are ignored", path.c_str());
        return lines;
    }
    bRead = true;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        Line line;
        line.strText = text.substr(start, end - start);
        // Accepts files with Windows line ends.
        if (!line.strText.empty() && line.strText.back() == '\r') line.strText.pop_back();
        // A line that does not parse is kept with bValue false, so that Save can still find
        // comments and blank lines.
        line.bValue = ParseLine(line.strText, line.value);
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool CWSettingsFile::Load() {
    bool bRead = false;
    m_Lines = ReadLines(m_strPath, bRead);
    return bRead;
}

// The result points into m_Written or m_Lines, so it must not be kept across a Set, Load or Save.
const CWSettingsFile::Value* CWSettingsFile::Find(const char* name) const {
    if (!name) return nullptr;
    // A value this object wrote wins over the file as loaded; the last line of a name counts.
    for (const Value& v : m_Written)
        if (v.strName == name) return &v;
    const Value* found = nullptr;
    for (const Line& l : m_Lines)
        if (l.bValue && l.value.strName == name) found = &l.value;
    return found;
}

bool CWSettingsFile::GetDword(const char* name, uint32_t& value) const {
    const Value* v = Find(name);
    if (!v || !v->bDword) return false;
    value = v->nDword;
    return true;
}

bool CWSettingsFile::GetByte(const char* name, uint8_t& value) const {
    const Value* v = Find(name);
    // A dword or a longer hex value under this name is refused, not converted, and value keeps its
    // old content.
    if (!v || v->bDword || v->bytes.size() != 1) return false;
    value = v->bytes[0];
    return true;
}

// Keeps one entry per name, so the last value set is the one that Save writes.
void CWSettingsFile::Set(Value v) {
    for (Value& w : m_Written)
        if (w.strName == v.strName) {
            w = std::move(v);
            return;
        }
    m_Written.push_back(std::move(v));
}

void CWSettingsFile::SetDword(const char* name, uint32_t value) {
    if (!name || !ValidName(name)) return;
    Value v;
    v.strName = name;
    v.bDword = true;
    v.nDword = value;
    Set(std::move(v));
}

void CWSettingsFile::SetByte(const char* name, uint8_t value) {
    if (!name || !ValidName(name)) return;
    Value v;
    v.strName = name;
    v.bytes.assign(1, value);
    Set(std::move(v));
}

// Returns true only once the new file stands under its final name. m_Written is kept afterwards,
// so later saves write those values again.
bool CWSettingsFile::Save() {
    if (m_strPath.empty()) {
        WriteLog("Settings not saved: no configuration folder");
        return false;
    }
    bool bRead = false;
    // Reads the file again instead of using m_Lines, so values that another process added since
    // Load survive.
    std::vector<Line> lines = ReadLines(m_strPath, bRead);
    std::string text;
    std::vector<bool> done(m_Written.size(), false);
    for (const Line& l : lines) {
        if (!l.bValue) {
            // Damaged lines are dropped; blank lines and comments stay.
            if (l.strText.empty() || l.strText[0] == '#') text += l.strText + "\n";
            continue;
        }
        bool bReplaced = false;
        for (size_t i = 0; i < m_Written.size(); ++i)
            if (m_Written[i].strName == l.value.strName) {
                // If a name occurs on several lines, the new value replaces the first and the
                // others vanish.
                if (!done[i]) text += FormatValue(m_Written[i]) + "\n";
                done[i] = true;
                bReplaced = true;
            }
        if (!bReplaced) text += l.strText + "\n";
    }
    for (size_t i = 0; i < m_Written.size(); ++i)
        if (!done[i]) text += FormatValue(m_Written[i]) + "\n";

    MakeParentFolders(m_strPath);
    // The temporary file sits in the same folder because rename cannot cross file systems. The
    // process id keeps two running programs from writing to the same one.
    std::string tmp = m_strPath + ".tmp" + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        WriteLogF("Settings not saved: cannot create %s (%s)", tmp.c_str(), strerror(errno));
        return false;
    }
    bool bOk = true;
    size_t off = 0;
    while (off < text.size()) {
        // write may take only part of the text, so the loop goes on from off; an interrupted call
        // is repeated.
        ssize_t w = write(fd, text.data() + off, text.size() - off);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            bOk = false;
            break;
        }
        off += size_t(w);
    }
    // The data must be on disk before the rename, or a crash could leave the final name with
    // incomplete content. Until the rename the old file stays untouched.
    if (bOk && fsync(fd) != 0) bOk = false;
    if (close(fd) != 0) bOk = false;
    if (bOk && rename(tmp.c_str(), m_strPath.c_str()) != 0) bOk = false;
    if (!bOk) {
        WriteLogF("Settings not saved: cannot write %s (%s)", m_strPath.c_str(), strerror(errno));
        unlink(tmp.c_str());
        return false;
    }
    // Brings m_Lines in step with what the file now holds.
    m_Lines = ReadLines(m_strPath, bRead);
    return true;
}
