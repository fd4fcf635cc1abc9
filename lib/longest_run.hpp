// The longest strictly increasing run in a sequence (patience sorting, in
// n log n). Both line matchers pair the lines found once on each side and
// keep the longest set of pairs whose order agrees on both sides with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The positions, in order, of a longest strictly increasing subsequence of
// values.
std::vector<std::size_t> longest_increasing_run(const std::vector<std::int64_t>& values);
