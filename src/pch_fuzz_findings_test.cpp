// Regression tests for patch-reader faults that fuzzing found.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patch.hpp"
#include "pch_test_input.hpp"

namespace {

// A context hunk stores each changed line with the kind byte it was written
// with, so '-' may stand on the new side and '+' on the old one. The driver
// undoes a trial reversal by reversing again, which must restore every kind.
TEST(FuzzFindings, DoubleReversalRestoresKindsWrittenOnTheOtherSide) {
  for (const char* text : {"***************\n*** 1,2 ****\n  x\n! y\n--- 1,2 ----\n  x\n- z\n",
                           "***************\n*** 1,2 ****\n  x\n+ y\n--- 1,2 ----\n  x\n! z\n"}) {
    SCOPED_TRACE(text);
    open_patch_text(text);
    patch_kind = DIFF_NEW_CONTEXT;
    ASSERT_EQ(read_hunk(DIFF_NEW_CONTEXT, false), 1);
    const std::vector<std::string> before = stored_hunk();
    ASSERT_TRUE(reverse_hunk());
    ASSERT_TRUE(reverse_hunk());
    EXPECT_EQ(stored_hunk(), before);
  }
}

}  // namespace
