/*
 * True only for exactly one argument, "/s", compared with its case.
 */
#include "Shell.h"

bool IsSettingsSwitch(const std::vector<std::string>& args) {
    return args.size() == 1 && args[0] == "/s";
}
