#pragma once
// The script API: the internal headers "scener", "input" and "queststate" and the host symbols
// that bind every name they import to the engine.
#include <cstdint>
#include <span>

// One registered host symbol: a plain name (function or variable) or STRUCT.method.
struct CWScriptApiSymbol {
    const char* name;
    bool member;
};

// Installs the compiler, starts the script engine and registers the headers and the host symbols
// in their fixed order. Call it once at start-up, before any script is compiled or any object
// script is created; calling it again rebinds the same names to the same cells. The host variables
// are cells of the script address space: the input cells are handed to the platform's input poll,
// `queststate` is the quest record itself.
void RegisterScriptApi();

// The shell's CloseApp and ShellExecute, bound once the game window exists.
void RegisterShellFunctions(void (*closeApp)(), void (*shellExecute)(const char*));

// The symbols RegisterScriptApi registered, in order (shell functions not included).
std::span<const CWScriptApiSymbol> ScriptApiSymbols();

// The settings cells scripts share with the engine (null before RegisterScriptApi). A script bool
// is a 4-byte int: the shadow switch is 0 or 1.
int32_t* EnableShadowsCell();
int32_t* MusicVolumeCell();

// The script engine with the game's script API, for the engine object: RegisterScriptApi when
// built; the compiled scripts go back to the script space when destroyed (no binding may hold one
// then).
class CWScriptHost {
  public:
    CWScriptHost();
    ~CWScriptHost();
    CWScriptHost(const CWScriptHost&) = delete;
    CWScriptHost& operator=(const CWScriptHost&) = delete;
};
