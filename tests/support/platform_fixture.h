// Base fixture for tests on the embedded platform: virtual time from 0, no
// windows, queues, armed faults or call counts left from an earlier case.
#pragma once

#include <gtest/gtest.h>

namespace corvane::testing {

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace corvane::testing
