// The test process as the program is: a write to a pipe or socket whose
// reader is gone fails with EPIPE instead of killing the process. The
// program sets this at start; the engine and server tests kill their peers
// on purpose, so without it a test can die of SIGPIPE mid-write.
#include <gtest/gtest.h>

#include "base/child_process.hpp"

namespace {

class AsTheProgramIs : public ::testing::Environment {
 public:
  void SetUp() override { quorvane_base::ignore_sigpipe(); }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new AsTheProgramIs);

}  // namespace
