// The sanitizer options every fuzz target needs, built into each (in the fuzz build and in the
// replays of the sanitizer build alike): undefined behaviour ends the run with its stack, as
// an out-of-bounds read does, and leaks are looked for. ASAN_OPTIONS and UBSAN_OPTIONS of the
// environment are read after these, so they change single options and keep the others.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
extern "C" const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0"; }
