/*
 * Registers the script API at once and leaves the shell's functions to a hook.
 */
#include "ScriptApiHooks.h"

#include "ScriptApi.h"
#include "Shell.h"
#include "ShellHooks.h"

void InstallScriptApi() {
    RegisterScriptApi();
    ShellHooks().registerShellFunctions = [] { RegisterShellFunctions(&CloseApp, &ShellExecute); };
}
