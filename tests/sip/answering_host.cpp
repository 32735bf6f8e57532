/*
 * Moves each call along by the state in p1, using hDevice as the call's handle.
 */
#include "tests/sip/answering_host.h"

namespace corvane::testing {

namespace pf = corvane::platform;

AnsweringHost* AnsweringHost::current = nullptr;

void AnsweringHost::Callback(pf::DWORD hDevice, pf::DWORD msg, pf::CallbackInstance line, pf::DWORD p1, pf::DWORD,
                             pf::DWORD) {
  // Without a current host the callback returns before it answers, so `current` has to be set
  // before calls come in.
  if (msg != pf::LINE_CALLSTATE || !current) return;
  AnsweringHost& h = *current;
  switch (p1) {
    case pf::LINECALLSTATE_OFFERING:
      ++h.offered;
      ++h.offeredOn[line];
      // A refused answer still counts as offered.
      if (pf::lineAnswer(hDevice, nullptr, 0) <= 0) ++h.answerRefused;
      break;
    case pf::LINECALLSTATE_CONNECTED:
      ++h.connected;
      break;
    case pf::LINECALLSTATE_DISCONNECTED:
      pf::lineDrop(hDevice, nullptr, 0);
      break;
    case pf::LINECALLSTATE_IDLE:
      ++h.idle;
      pf::lineDeallocateCall(hDevice);
      break;
  }
}

}  // namespace corvane::testing
