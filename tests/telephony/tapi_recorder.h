// Records the messages the telephony service delivers, with the thread and
// platform time of each delivery.
#pragma once

#include <vector>

#include "corvane/platform/clock.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/tapi.h"

namespace corvane::testing {

struct TapiMessage {
  platform::DWORD hDevice;
  platform::DWORD msg;
  platform::CallbackInstance instance;
  platform::DWORD p1, p2, p3;
  platform::ThreadId thread;
  platform::TimePoint at;
};

class TapiRecorder {
 public:
  TapiRecorder() { Messages().clear(); }
  ~TapiRecorder() { Messages().clear(); }

  static void Callback(platform::DWORD hDevice, platform::DWORD msg, platform::CallbackInstance instance,
                       platform::DWORD p1, platform::DWORD p2, platform::DWORD p3) {
    Messages().push_back({hDevice, msg, instance, p1, p2, p3, platform::CurrentThreadId(), platform::Clock::Now()});
  }

  static std::vector<TapiMessage>& Messages() {
    static std::vector<TapiMessage> messages;
    return messages;
  }

  // Messages of one kind, in order.
  std::vector<TapiMessage> Of(platform::DWORD msg) const {
    std::vector<TapiMessage> out;
    for (auto& m : Messages())
      if (m.msg == msg) out.push_back(m);
    return out;
  }
};

}  // namespace corvane::testing
