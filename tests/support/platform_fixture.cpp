/*
 * Resets the platform on both sides of each test case.
 */
#include "support/platform_fixture.h"

#include "corvane/testing/reset.h"

namespace corvane::testing {

void PlatformTest::SetUp() { platform::ResetPlatform(); }
void PlatformTest::TearDown() { platform::ResetPlatform(); }

}  // namespace corvane::testing
