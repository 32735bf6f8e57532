#include "support/platform_fixture.h"

#include "corvane/platform/clock.h"
#include "corvane/platform/faults.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/window.h"

namespace corvane::testing {

namespace {
void ResetPlatform() {
  platform::faults::Reset();
  platform::ResetWindows();
  platform::ResetMessageQueues();
  platform::Clock::UseVirtualTime();
}
}  // namespace

void PlatformTest::SetUp() { ResetPlatform(); }
void PlatformTest::TearDown() { ResetPlatform(); }

}  // namespace corvane::testing
