#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "corvane/platform/clock.h"
#include "corvane/platform/message_loop.h"
#include "platform/wavedev/device_pacer.h"
#include "support/platform_fixture.h"

namespace corvane::platform::wavedev {
namespace {

using namespace std::chrono_literals;
using PacerTest = corvane::testing::PlatformTest;

// Devices that re-arm themselves the way playing and recording devices do
// (a frame on, a buffer on, at once), and now and then move or cancel
// another one. On the virtual clock every wake-up must run exactly at its
// time, in the order of time and then of arming, once per arming that
// still stands, however the pacer files them.
TEST_F(PacerTest, RunsEachStandingWakeUpAtItsTimeInOrderOfTimeThenArming) {
  struct Device {
    std::unique_ptr<DeviceTimer> timer;
    bool armed = false;
    TimePoint due{0};
    std::uint64_t arming = 0;  // which arming stands
  };
  constexpr int kDevices = 60;
  std::vector<Device> devices(kDevices);
  std::mt19937 rng(20261223);
  std::uint64_t armings = 0;
  struct Run {
    TimePoint at, due;
    std::uint64_t arming;
  };
  std::vector<Run> runs;
  int wrongTime = 0, notStanding = 0;

  const auto arm = [&](int d, TimePoint due) {
    devices[d].armed = true;
    devices[d].due = due;
    devices[d].arming = ++armings;
    devices[d].timer->Arm(due);
  };
  const auto fire = [&](int d) {
    Device& device = devices[d];
    const TimePoint now = Clock::Now();
    if (!device.armed) ++notStanding;
    if (now != device.due) ++wrongTime;
    runs.push_back({now, device.due, device.arming});
    device.armed = false;
    const int other = static_cast<int>(rng() % kDevices);
    switch (rng() % 16) {
      case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
        arm(d, now + 20ms);  // playing: the next frame
        break;
      case 8:
      case 9:
        arm(d, now + 500ms);  // recording: the next buffer
        break;
      case 10:
      case 11:
        arm(d, now + std::chrono::microseconds(rng() % 300'000));  // anywhere ahead
        break;
      case 12:
        arm(d, now);  // due at once: runs in this tick
        break;
      case 13:
      case 15:
        // Another one moved (or started again if it was cancelled).
        if (other != d) arm(other, now + std::chrono::microseconds(rng() % 100'000));
        arm(d, now + 20ms);
        break;
      default:  // another one cancelled
        if (other != d) {
          devices[other].armed = false;
          devices[other].timer->Cancel();
        }
        arm(d, now + 20ms);
        break;
    }
  };
  for (int d = 0; d < kDevices; ++d) devices[d].timer = std::make_unique<DeviceTimer>([&fire, d] { fire(d); });
  for (int d = 0; d < kDevices; ++d) arm(d, TimePoint{0} + std::chrono::microseconds(rng() % 50'000));

  RunFor(10s);

  EXPECT_EQ(wrongTime, 0);
  EXPECT_EQ(notStanding, 0);
  for (std::size_t i = 1; i < runs.size(); ++i) {
    const Run& a = runs[i - 1];
    const Run& b = runs[i];
    ASSERT_TRUE(a.due < b.due || (a.due == b.due && a.arming < b.arming))
        << "run " << i << " at " << b.at.count() << " us came out of order";
  }
  EXPECT_GT(runs.size(), 2000u);
  // Whatever still stands lies ahead of the end; nothing due was left.
  for (const Device& device : devices) {
    if (!device.armed) continue;
    EXPECT_GT(device.due, Clock::Now());
  }
}

}  // namespace
}  // namespace corvane::platform::wavedev
