#pragma once

// Starts the script engine with the game's script API and binds the shell's own script functions
// once the game window exists. Runs before any object script is created.
void InstallScriptApi();
