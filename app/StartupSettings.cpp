/*
 * Maps the stored resolution to a display mode by its width.
 */
#include "StartupSettings.h"

#include "DisplayModes.h"
#include "SettingsFile.h"
#include "Shell.h"

int ApplyStoredSettings(CWShell& shell) {
    CWSettingsFile settings;
    settings.Load();
    uint32_t resolution = 2;
    settings.GetDword("resolution", resolution);
    uint8_t useds = 0;
    if (settings.GetByte("useds", useds)) shell.bUseDirectSound = useds != 0;
    int width = resolution == 1 ? 800 : 1024;
    // If several modes share the width, the last one listed wins; if none has it, the mode stays
    // unchanged.
    for (const CWDisplayMode& m : EnumDisplayModes())
        if (m.nWidth == width) shell.nDisplayMode = m.nModeNumber;
    return 1;
}
