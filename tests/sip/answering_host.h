// A host on the telephony service that answers every call offered on its
// lines, drops each once the far end has gone and deallocates it when it
// is idle, counting what happened. The lines' callback instance is the
// line's number, so the offers are counted by line.
#pragma once

#include <map>

#include "corvane/platform/tapi.h"

namespace corvane::testing {

struct AnsweringHost {
  int offered = 0;
  std::map<platform::CallbackInstance, int> offeredOn;
  int answerRefused = 0;
  int connected = 0;
  int idle = 0;

  // The callback to pass lineInitialize; it reports to `current`.
  static void Callback(platform::DWORD hDevice, platform::DWORD msg, platform::CallbackInstance line,
                       platform::DWORD p1, platform::DWORD, platform::DWORD);
  static AnsweringHost* current;
};

}  // namespace corvane::testing
