// Per-thread message queues, the message loop, timed events and timers.
//
// Every thread has its own queue, created on first use. Posting is safe from
// any thread; getting, peeking and dispatching act on the calling thread's
// queue. Timed events belong to the thread that scheduled them (or the thread
// named) and run on that thread's loop when they fall due on the platform
// clock, in order of due time and, for equal times, of scheduling.
#pragma once

#include <cstdint>
#include <functional>

#include "corvane/platform/clock.h"
#include "corvane/types.h"

namespace corvane::platform {

inline constexpr MessageId WM_DESTROY = 2;
inline constexpr MessageId WM_TIMER = 0x0113;
inline constexpr MessageId WM_QUIT = 0x0012;
inline constexpr MessageId WM_USER = 0x0400;

struct Message {
  WindowHandle hwnd = 0;
  MessageId message = 0;
  WParam wParam = 0;
  LParam lParam = 0;
};

using ThreadId = std::uint32_t;
ThreadId CurrentThreadId();

// Posts a message for a window to the queue of the window's thread. Fails
// (false) for a window that does not exist; messages still queued for a
// window that is destroyed are dropped. Wave device notifications
// (MM_WOM_OPEN to MM_WIM_DATA) are taken ahead of the other messages and
// tasks posted before them, so audio keeps flowing behind a burst of other
// work; each of the two kinds keeps its own order.
bool PostMessage(WindowHandle hwnd, MessageId msg, WParam wParam, LParam lParam);

// Posts a message without a window (hwnd 0) to a thread's queue; GetMessage
// returns it and DispatchMessage ignores it.
bool PostThreadMessage(ThreadId thread, MessageId msg, WParam wParam, LParam lParam);

// Posts a task to run on a thread's loop, in order with its messages (wave
// device notifications excepted, see PostMessage). This is how services
// deliver callbacks on the thread that started a session.
bool PostTask(ThreadId thread, std::function<void()> task);

void PostQuitMessage(std::int32_t exitCode);

// Calls the window's procedure at once, on the calling thread.
std::int32_t SendMessage(WindowHandle hwnd, MessageId msg, WParam wParam, LParam lParam);

// Takes the next window or thread message of the calling thread's queue,
// running any tasks and due events ahead of it. PeekMessage never waits;
// GetMessage waits (on the platform clock) and returns false for WM_QUIT.
bool PeekMessage(Message& out, bool remove);
bool GetMessage(Message& out);
std::int32_t DispatchMessage(const Message& msg);

// One pass that empties the calling thread's queue, dispatching what it
// finds and running the events that are due, without waiting.
void ProcessPendingMessages();

// Runs the calling thread's loop for a span of platform time. In real time it
// waits; in virtual time it moves the clock from event to event, processing
// the queue after each, and returns at once.
void RunFor(Duration span);

// Runs the loop until `done` returns true or `timeout` of platform time has
// passed. Returns whether `done` became true.
bool RunUntil(const std::function<bool()>& done, Duration timeout);

// Timed events.
using EventToken = std::uint64_t;
EventToken ScheduleAt(TimePoint due, std::function<void()> fn);
EventToken ScheduleAfter(Duration delay, std::function<void()> fn);
EventToken ScheduleOnThread(ThreadId thread, TimePoint due, std::function<void()> fn);
bool CancelEvent(EventToken token);

// Window timers: WM_TIMER with wParam = id every `periodMs`, posted to hwnd.
bool SetTimer(WindowHandle hwnd, std::uintptr_t id, std::uint32_t periodMs);
bool KillTimer(WindowHandle hwnd, std::uintptr_t id);

// Drops every queue, event and timer: tests call this between cases.
void ResetMessageQueues();

}  // namespace corvane::platform
