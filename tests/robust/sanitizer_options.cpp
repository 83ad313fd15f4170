// In sanitizer builds a finding must never pass for the program's own fatal
// end (exit status 1): address and undefined-behaviour errors end a child with
// status 86. Leak reports are off, since the program keeps what it loads until
// it exits, by design.
extern "C" const char* __asan_default_options() { return "detect_leaks=0:exitcode=86"; }
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:exitcode=86:print_stacktrace=1"; }
