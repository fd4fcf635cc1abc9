// Free-format date strings from patch headers, turned into seconds since the
// epoch (64-bit, so dates after 2038 work). The patch reader hands it the
// text after a file name; nothing here prints anything.
#pragma once

#include <climits>
#include <cstdint>
#include <ctime>

using date_time = std::int64_t;

// Zone offsets are seconds east of UTC. Two values no real offset can take
// are reserved:
inline constexpr long zone_local = LONG_MIN;          // read in the local time zone
inline constexpr long zone_undefined = LONG_MIN + 1;  // no zone given

// Parses from *text; on return *text points just after what was understood
// (possibly unchanged). Missing fields come from default_time, seen in
// default_zone (or in local time for zone_local). Returns -1 on failure.
date_time parse_date_string(const char** text, date_time default_time, long default_zone);
