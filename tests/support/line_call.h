// A call on a simulated line that a test connects and ends: a telephony
// session of its own answers a call the far end offers, so the line's wave
// devices carry audio as they do in a real call. Runs the message loop for
// the few virtual milliseconds the service takes.
#pragma once

#include <cstdint>

#include "corvane/platform/tapi.h"

namespace corvane::testing {

class LineCall {
 public:
  explicit LineCall(platform::DWORD line = 0);
  ~LineCall();
  LineCall(const LineCall&) = delete;
  LineCall& operator=(const LineCall&) = delete;

  // The far end calls and the session answers; returns once the call is
  // connected (the test fails if it does not connect).
  void Connect();
  // The session drops the call; returns once its audio is down.
  void Disconnect();
  platform::HCALL call() const { return call_; }
  // The open line, for lineGetID.
  platform::HLINE line() const { return open_; }

 private:
  static void Callback(platform::DWORD device, platform::DWORD msg, platform::CallbackInstance instance,
                       platform::DWORD p1, platform::DWORD p2, platform::DWORD p3);

  platform::DWORD line_;
  platform::HLINEAPP app_ = 0;
  platform::HLINE open_ = 0;
  platform::HCALL call_ = 0;
};

}  // namespace corvane::testing
