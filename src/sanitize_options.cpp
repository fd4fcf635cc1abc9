// Built into the sanitized build only (-DPATCH_SANITIZE=ON). An
// undefined-behaviour report would end the program with status 1, the
// status of a failed hunk, which tests and callers take for an ordinary
// outcome: abort instead. UBSAN_OPTIONS still overrides these.
#if defined(PATCH_SANITIZE_BUILD)
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:abort_on_error=1:print_stacktrace=1"; }
#endif
