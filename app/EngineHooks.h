#pragma once

// Builds the engine objects in their fixed order and connects them to the shell's hooks; the
// entry functions call it before GameMain and DestroyEngine after it.
void InstallEngineHooks();
void DestroyEngine();
