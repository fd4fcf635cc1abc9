// The points where the two builds differ, collected in one place. The later
// profile is chosen at build time (PATCH_LATER_PROFILE); nothing else in the
// program depends on it.
#pragma once

#include <cstddef>

#if defined(PATCH_PROFILE_LATER) && PATCH_PROFILE_LATER
inline constexpr bool later_profile = true;
#else
inline constexpr bool later_profile = false;
#endif

// Where questions are answered.
inline constexpr const char* console_device = later_profile ? "/dev/con" : "/dev/tty";

inline bool is_separator(char c) { return c == '/' || (later_profile && c == '\\'); }

inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of a leading drive prefix ("C:"); the earlier build has none.
inline std::size_t drive_prefix_length(const char* name) {
  return later_profile && is_ascii_letter(name[0]) && name[1] == ':' ? 2 : 0;
}
