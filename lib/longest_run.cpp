// The longest increasing run (see longest_run.hpp). Of several equally long
// runs, the one ending at the last value that can end one is taken, each of
// its values preceded by the latest that could precede it.
#include "longest_run.hpp"

#include <algorithm>

std::vector<std::size_t> longest_increasing_run(const std::vector<std::int64_t>& values) {
  // tails[k] ends the best run of length k + 1 found so far.
  std::vector<std::size_t> tails, previous(values.size(), SIZE_MAX);
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto at = std::lower_bound(tails.begin(), tails.end(), values[i],
                               [&](std::size_t t, std::int64_t v) { return values[t] < v; });
    if (at != tails.begin()) previous[i] = *(at - 1);
    if (at == tails.end())
      tails.push_back(i);
    else
      *at = i;
  }
  std::vector<std::size_t> run;
  for (std::size_t i = tails.empty() ? SIZE_MAX : tails.back(); i != SIZE_MAX; i = previous[i]) run.push_back(i);
  std::reverse(run.begin(), run.end());
  return run;
}
