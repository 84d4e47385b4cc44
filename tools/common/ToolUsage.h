#pragma once
// The command-line conventions every tool shares: --help prints the usage and the help text on
// stdout and exits 0; a bad argument prints one line (the tool, the problem and the usage) on
// stderr and exits 2; failures of the work itself exit 1.
#include <cstdio>
#include <cstring>
#include <string>

constexpr int kToolExitUsage = 2;

inline bool IsHelpArgument(const char* arg) {
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

inline int PrintHelp(const char* usage, const char* help) {
    std::printf("usage: %s\n%s", usage, help);
    return 0;
}

inline int UsageError(const char* tool, const std::string& problem, const char* usage) {
    std::fprintf(stderr, "%s: %s; usage: %s\n", tool, problem.c_str(), usage);
    return kToolExitUsage;
}
