// What a host uses besides the two controls, reachable from namespace
// corvane: the site a cWave is placed on, the message loop that the host's
// thread runs, timed events and the clock. They are defined by the platform
// layer; its own namespace, corvane::platform, is needed only to configure
// the platform (simulated lines, SIP lines, sound cards).
//
// Threads: one thread creates the controls and runs the loop (GetMessage
// and DispatchMessage, or RunFor/RunUntil); every event and device
// notification arrives on that thread, inside the loop; a control's method
// called from another thread does nothing and fails with the control's
// kWrongThread code (see ctapi.h and cwave.h).
#pragma once

#include "corvane/platform/clock.h"
#include "corvane/platform/control_container.h"
#include "corvane/platform/message_loop.h"

namespace corvane {

// The control site: a cWave takes its window and size from it.
using platform::ContainerSize;
using platform::ControlSite;
using platform::kIconPicture32;

// The message loop of the calling thread.
using platform::CurrentThreadId;
using platform::DispatchMessage;
using platform::GetMessage;
using platform::Message;
using platform::PeekMessage;
using platform::PostQuitMessage;
using platform::PostTask;
using platform::ProcessPendingMessages;
using platform::RunFor;
using platform::RunUntil;
using platform::ThreadId;
using platform::WM_QUIT;

// Timed events, run by the loop of the thread that scheduled them.
using platform::CancelEvent;
using platform::EventToken;
using platform::ScheduleAfter;
using platform::ScheduleAt;

// The platform clock: real time for hosts, virtual time on request.
using platform::Clock;
using platform::Duration;
using platform::TimePoint;

}  // namespace corvane
