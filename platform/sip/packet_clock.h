// The packet clock of a SIP provider's calls: one tick every 20 ms for
// every connected call of every line at once, running while there is one.
// One timer for all of them, where a timer per line made each call of a
// line of one call cost the loop a timer every packet. Used on the SIP
// stack's thread only.
#pragma once

#include <memory>
#include <vector>

#include "corvane/platform/clock.h"
#include "corvane/platform/message_loop.h"

namespace corvane::platform::sip {

class CallAudio;

class PacketClock : public std::enable_shared_from_this<PacketClock> {
 public:
  static std::shared_ptr<PacketClock> Create();

  // A call takes a packet at each tick from its join until it leaves.
  void Join(CallAudio* call);
  void Leave(CallAudio* call);

 private:
  PacketClock() = default;
  void Schedule();
  void Tick();

  std::vector<CallAudio*> ticking_;
  std::vector<CallAudio*> tickingNow_;  // the calls of the tick under way
  EventToken tick_ = 0;
  TimePoint nextTick_{};
};

}  // namespace corvane::platform::sip
