/*
 * Compiles script sources and keeps the results in a reference-counted cache. A lookup that misses
 * runs the entry's Compile, which loads the text, hands it to the compiler and stores the script
 * in the record that owns it. Shutdown frees the scripts first and then the record array.
 */
#include "ScriptCache.h"

#include "File.h"
#include "Log.h"

#include <memory>
#include <new>

CWScriptCache g_ScriptCache;

bool CWScriptEntry::Compile(const CWString& name) {
    // Drops the script of an earlier compile, so each failure return below leaves the record
    // without one.
    FreeData();
    CWFile file;
    file.Open(name.c_str());
    const int size = file.GetSize();
    if (size <= 0) return false;
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
    if (!text) {
        WriteLog("Can't open script (*.scv) file.");
        return false;
    }
    // A short read (a damaged pack entry) would compile whatever the buffer held.
    const int got = file.Read(text.get(), size);
    file.Close();
    if (got != size) {
        WriteLog("Can't open script (*.scv) file.");
        return false;
    }
    // The compiler receives only a pointer, so the text needs this terminator; the buffer has one
    // extra byte for it.
    text[static_cast<size_t>(size)] = 0;
    m_pScript = scCompile_Text(text.get());
    text.reset();
    if (scErrorNo == 0 && m_pScript) return true;
    WriteLogF("%s\n> %s\n", scErrorMsg, scErrorLine);
    // An image left behind by a failed compile is not kept.
    FreeData();
    return false;
}

void CWScriptEntry::FreeData() {
    if (m_pScript) scFree_Script(m_pScript);
    // Nulling the pointer makes a repeated FreeData harmless.
    m_pScript = nullptr;
}

CWScriptCache::~CWScriptCache() {
    delete[] m_pEntries;
    m_pEntries = nullptr;
    m_nCount = 0;
}

int CWScriptCache::GetOrCompile(const CWString& name, int32_t priority) {
    return GetOrLoad(name.c_str(), priority,
                     [](CWScriptEntry& entry, const CWString& lowered) { return entry.Compile(lowered); });
}

void CWScriptCache::FreeEntries(CWScriptEntry* entries, int count) {
    if (!entries) return;
    for (int i = 0; i < count; ++i) {
        entries[i].FreeData();
        std::memset(entries[i].m_szName, 0, sizeof entries[i].m_szName);
    }
}

scScript* CWScriptCache::GetScript(int slot) const {
    const CWScriptEntry* entry = GetAt(slot);
    return entry ? entry->m_pScript : nullptr;
}

void FreeScriptCache() {
    // Must precede Clear, while the records can still be reached.
    CWScriptCache::FreeEntries(g_ScriptCache.m_pEntries, g_ScriptCache.m_nCount);
    g_ScriptCache.Clear();
}
