// Mesa's JIT keeps allocations until exit that the leak checker cannot attribute; sanitizer builds
// of the runner check everything else. Unused in other builds.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
