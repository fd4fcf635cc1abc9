// Tests of the fatal signals held back while a file is finished: one that
// comes meanwhile must not cut the work short, and must end the run (by the
// same signal, temporary files removed) as soon as the signals are let
// through again, or at once when a message has to wait.
#include "file_services.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "patch.hpp"

namespace {

struct held_case {
  const char* what;
  int sig;
  bool through_message;  // let through by a message instead of at the end of the file
};

TEST(FileServicesSignalsTest, SignalWhileHeldEndsTheRunWhenLetThrough) {
  const held_case cases[] = {
      {"SIGTERM at the end of the file", SIGTERM, false},
      {"SIGINT at the end of the file", SIGINT, false},
      {"SIGHUP at a message", SIGHUP, true},
  };
  for (const held_case& c : cases) {
    SCOPED_TRACE(c.what);
    char pattern[] = "/tmp/file_services_signals_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string temp = std::string(pattern) + "/po.tmp";
    auto held = [&] {
      settings = {};
      settings.program_name = "patch";
      temp_output_file.name = const_cast<char*>(temp.c_str());
      std::ofstream(temp) << "partial result\n";
      temp_output_file.created = true;
      set_exit_cleanup(remove_temp_files);  // as the driver does
      std::signal(c.sig, SIG_DFL);
      setup_signal_handling(false);
      block_fatal_signals();
      raise(c.sig);
      // Still running: the work the signal came in goes on.
      if (access(temp.c_str(), F_OK) != 0) std::_Exit(3);
      if (c.through_message)
        report("%s", "");
      else
        setup_signal_handling(true);
      std::_Exit(4);  // not reached
    };
    EXPECT_EXIT(held(), testing::KilledBySignal(c.sig), "");
    EXPECT_NE(access(temp.c_str(), F_OK), 0) << "the temporary output was left behind";
    std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
  }
}

TEST(FileServicesSignalsTest, NoSignalHeldGoesOn) {
  auto quiet = [] {
    settings = {};
    settings.program_name = "patch";
    setup_signal_handling(false);
    for (int i = 0; i < 3; i++) {
      block_fatal_signals();
      setup_signal_handling(true);
    }
    std::_Exit(0);
  };
  EXPECT_EXIT(quiet(), testing::ExitedWithCode(0), "");
}

}  // namespace
