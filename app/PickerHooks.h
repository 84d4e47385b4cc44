#pragma once

// Connects the shell's picker hooks (client rectangle, mouse position, key presses, the per-frame
// entry) to the one picker.
void InstallPickerHooks();
