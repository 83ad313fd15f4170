// Scenes live until the program ends and are never released one by one (the
// program's design); the leak checker of sanitizer builds would report every
// loaded scene, so it is off for these tests. Address and undefined-behaviour
// errors still stop them, with an exit status of their own so that they are
// never taken for the program's fatal path (status 1).
extern "C" const char* __asan_default_options() { return "detect_leaks=0:exitcode=86"; }
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:exitcode=86:print_stacktrace=1"; }
