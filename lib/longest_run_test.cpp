// Tests of the longest increasing run: the run's length and which of equal
// runs is taken.
#include "longest_run.hpp"

#include <gtest/gtest.h>

TEST(LongestRun, Cases) {
  struct {
    std::vector<std::int64_t> values;
    std::vector<std::size_t> run;
  } cases[] = {
      {{}, {}},
      {{5}, {0}},
      {{1, 2, 3}, {0, 1, 2}},
      {{3, 2, 1}, {2}},
      {{1, 5, 2, 3, 9, 4}, {0, 2, 3, 5}},
      {{2, 2, 2}, {2}},        // strictly increasing
      {{4, 1, 5, 2, 6}, {1, 3, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(longest_increasing_run(c.values), c.run);
}
