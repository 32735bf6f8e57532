#include "platform/sip/packet_clock.h"

#include <algorithm>

#include "platform/sip/line_audio.h"

namespace corvane::platform::sip {

using namespace std::chrono_literals;

namespace {

constexpr Duration kPacketTime = 20ms;
// Behind by more than this (a stalled loop), the clock starts afresh
// instead of sending a burst.
constexpr Duration kMaxLag = 200ms;

}  // namespace

std::shared_ptr<PacketClock> PacketClock::Create() { return std::shared_ptr<PacketClock>(new PacketClock()); }

void PacketClock::Join(CallAudio* call) {
  ticking_.push_back(call);
  if (tick_) return;
  nextTick_ = Clock::Now() + kPacketTime;
  Schedule();
}

void PacketClock::Leave(CallAudio* call) {
  ticking_.erase(std::remove(ticking_.begin(), ticking_.end(), call), ticking_.end());
  if (ticking_.empty() && tick_) {
    CancelEvent(tick_);
    tick_ = 0;
  }
}

void PacketClock::Schedule() {
  std::weak_ptr<PacketClock> self = weak_from_this();
  tick_ = ScheduleAt(nextTick_, [self] {
    if (auto c = self.lock()) c->Tick();
  });
}

void PacketClock::Tick() {
  tick_ = 0;
  // A copy: nothing a tick reports can end a call before the tick is over,
  // but the list is the clock's own. Kept, so that a tick allocates nothing.
  tickingNow_.assign(ticking_.begin(), ticking_.end());
  for (CallAudio* c : tickingNow_) c->Tick();
  if (ticking_.empty()) return;
  nextTick_ += kPacketTime;
  if (Clock::Now() - nextTick_ > kMaxLag) nextTick_ = Clock::Now() + kPacketTime;
  Schedule();
}

}  // namespace corvane::platform::sip
