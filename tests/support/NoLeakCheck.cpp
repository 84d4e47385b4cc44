// Linked into test programs that draw through Mesa (see wl_test in cmake/Wendloch.cmake).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
