// Free-format date strings from patch headers, turned into seconds since the
// epoch (64-bit, so dates after 2038 work).
#pragma once

#include <cstdint>
#include <ctime>

using date_time = std::int64_t;
inline constexpr long zone_local = -2147483647L - 1;        // read in the local time zone
inline constexpr long zone_undefined = -2147483647L;        // no zone given

// Parses from *text; on return *text points just after what was understood.
// Returns -1 on failure.
date_time parse_date_string(const char** text, date_time default_time, long default_zone);
