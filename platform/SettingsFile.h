#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The values of the key Software\Orbitane\Wendloch\, kept in one text file in place of the
// registry. Each line is "name=dword:<decimal>" or "name=hex:<two hex digits per byte>".
//
// Readers see the file as it was loaded. Writers set their own values and Save: the file is read
// again, only the values this object set are replaced, every other line stays, and the whole file
// is written to a temporary file that is renamed into place. A line that does not parse reads as
// a missing value.
class CWSettingsFile {
  public:
    // $WENDLOCH_SETTINGS, else $XDG_CONFIG_HOME/wendloch/settings, else ~/.config/wendloch/settings.
    static std::string DefaultPath();

    explicit CWSettingsFile(std::string path = DefaultPath());

    // Reads the file; a missing or unreadable file gives no values. Returns whether it was read.
    bool Load();

    bool GetDword(const char* name, uint32_t& value) const;
    // One-byte binary value.
    bool GetByte(const char* name, uint8_t& value) const;

    void SetDword(const char* name, uint32_t value);
    void SetByte(const char* name, uint8_t value);

    // Writes the values set on this object into the file; false (with a log text) on failure.
    bool Save();

    const std::string& Path() const { return m_strPath; }

  private:
    struct Value {
        std::string strName;
        bool bDword = false;
        uint32_t nDword = 0;
        std::vector<uint8_t> bytes;
    };
    struct Line {
        std::string strText; // kept as read when it is not a value
        bool bValue = false;
        Value value;
    };

    static std::vector<Line> ReadLines(const std::string& path, bool& bRead);
    static bool ParseLine(const std::string& text, Value& out);
    static std::string FormatValue(const Value& v);
    const Value* Find(const char* name) const;
    void Set(Value v);

    std::string m_strPath;
    std::vector<Line> m_Lines;
    std::vector<Value> m_Written;
};
