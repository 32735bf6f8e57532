/*
 * Drives one call through the telephony API from both ends: the simulated far end offers it, and
 * this session answers or drops it. The API's callback stores the call handle, and the waits run
 * the loop until the handle or the audio state changes.
 */
#include "support/line_call.h"

#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_telephony.h"

namespace corvane::testing {

using namespace platform;

namespace {
constexpr Duration kPatience = std::chrono::seconds(2);
}

LineCall::LineCall(DWORD line) : line_(line) {
  DWORD lines = 0;
  EXPECT_EQ(lineInitialize(&app_, 0, &LineCall::Callback, "line call", &lines), 0);
  // The object's own address goes along as the instance value, which is how the static callback
  // finds it again.
  EXPECT_EQ(lineOpen(app_, line_, &open_, TAPI_VERSION_1_4, 0, reinterpret_cast<CallbackInstance>(this),
                     LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
            0);
}

LineCall::~LineCall() {
  if (app_) lineShutdown(app_);
}

void LineCall::Callback(DWORD device, DWORD msg, CallbackInstance instance, DWORD p1, DWORD, DWORD) {
  auto* self = reinterpret_cast<LineCall*>(instance);
  // For this message `device` is the call's handle, not the line's.
  if (msg == LINE_CALLSTATE && p1 == LINECALLSTATE_OFFERING) self->call_ = device;
}

void LineCall::Connect() {
  // Cleared first, so that the wait below ends for the new call and not for an old handle.
  call_ = 0;
  sim::FarEnd far(line_);
  far.OfferCall(Clock::Now(), sim::CallerInfo{});
  ASSERT_TRUE(RunUntil([this] { return call_ != 0; }, kPatience)) << "no call offered on line " << line_;
  // A positive result is only a request id; the answer completes later, hence the wait for audio.
  ASSERT_GT(lineAnswer(call_, nullptr, 0), 0);
  ASSERT_TRUE(RunUntil([&far] { return far.AudioConnected(); }, kPatience)) << "line " << line_;
}

void LineCall::Disconnect() {
  ASSERT_NE(call_, 0u);
  ASSERT_GT(lineDrop(call_, nullptr, 0), 0);
  sim::FarEnd far(line_);
  ASSERT_TRUE(RunUntil([&far] { return !far.AudioConnected(); }, kPatience)) << "line " << line_;
  lineDeallocateCall(call_);
  // Back to zero, so a second `Disconnect` without a new call stops at its first check.
  call_ = 0;
}

}  // namespace corvane::testing
