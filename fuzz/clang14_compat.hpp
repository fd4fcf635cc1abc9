// Force-included by fuzz/build.sh. clang 14 over this standard library has
// no std::source_location (it lacks the builtin the library needs), so the
// modules that use it get this small equivalent built on older builtins.
#pragma once
#include <version>
#if !defined(__cpp_lib_source_location)
#include <source_location>  // defines nothing here; included so it cannot clash later
namespace std {
struct source_location {
  static constexpr source_location current(unsigned line = __builtin_LINE(), const char* function = __builtin_FUNCTION(),
                                           const char* file = __builtin_FILE()) noexcept {
    source_location here;
    here.line_ = line;
    here.function_ = function;
    here.file_ = file;
    return here;
  }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return 0; }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }
  unsigned line_ = 0;
  const char* function_ = "";
  const char* file_ = "";
};
}  // namespace std
#endif
