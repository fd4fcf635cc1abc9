// libFuzzer target for header-date parsing: any bytes must parse or fail
// cleanly, and the end position must stay inside the text. The first byte
// picks the default zone (UTC, the -25 hour header default, local time).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "parse_date.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const long zones[] = {0, -25 * 3600, zone_local, 3600};
  long zone = zones[data[0] % 4];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* start = text.c_str();
  const char* position = start;
  parse_date_string(&position, 1254398400, zone);
  if (position < start || position > start + text.size()) std::abort();
  return 0;
}
