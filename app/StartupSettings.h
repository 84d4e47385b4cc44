#pragma once

// Without a settings dialog in the start options: the stored choices are taken as they stand
// ("resolution" 1 is 800 x 600, anything else 1024 x 768; "useds"), without showing anything. Sets
// the shell's display mode and sound choice; returns 1 (start).
struct CWShell;
int ApplyStoredSettings(CWShell& shell);
