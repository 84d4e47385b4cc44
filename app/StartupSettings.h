#pragma once

// Until the settings dialog is in: the stored choices are taken as they stand ("resolution" 1 is
// 800 x 600, anything else 1024 x 768; "useds"), without showing anything. Sets g_nDisplayMode
// and g_bUseDirectSound; returns 1 (start).
int ApplyStoredSettings();
