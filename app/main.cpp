#include "EndSignals.h"
#include "GameEngine.h"
#include "SettingsDialog.h"
#include "Shell.h"

#include <cstdlib>

// Mesa's JIT keeps allocations until exit that the leak checker cannot attribute; unused in builds
// without the sanitizers.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

int main(int argc, char** argv) {
    CWStartOptions options;
    for (int i = 1; i < argc; ++i)
        options.args.emplace_back(argv[i]);
    // The folder searched before the packs; the working folder unless the environment names one.
    if (const char* dev = getenv("WENDLOCH_DEV_FOLDER")) options.strDevFolder = dev;
    InstallEndSignals();
    CWGameEngine engine(options.bHeadless);
    CWStartupSettingsDialog settings(engine.m_Shell);
    options.pSettingsDialog = &settings;
    return GameMain(options, engine);
}
