// Window message routing: objects subscribe, per window and per message, to
// messages of a window of this process. The subscriptions live in the
// window's own property list; a replacement window procedure calls the
// subscribers newest first and, according to the oldest subscriber's
// MsgResponse, runs the window's previous procedure before them, after them,
// or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "corvane/error.h"
#include "corvane/types.h"

namespace corvane {

// How a subscriber wants the window's previous procedure treated.
enum EMsgResponse : std::int32_t {
  emrConsume = 0,      // the previous procedure does not see the message
  emrPostProcess = 1,  // subscribers first, then the previous procedure
  emrPreprocess = 2,   // the previous procedure first, then the subscribers
};

// The subscriber interface.
//
// The routing registry keeps only a subscriber's address. So that a
// subscriber destroyed while still attached cannot be called afterwards, the
// destructor detaches it from every message it is still attached to; it
// must run on the thread that owns those windows, like every other routing
// call.
class ISubclass {
 public:
  virtual ~ISubclass();

  virtual EMsgResponse MsgResponse() const = 0;
  virtual void MsgResponse(EMsgResponse value) = 0;
  virtual std::int32_t WindowProc(WindowHandle hWnd, MessageId iMsg, WParam wParam, LParam lParam) = 0;

 protected:
  ISubclass();
  // A copy is a new subscriber: it is attached to nothing.
  ISubclass(const ISubclass&);
  ISubclass& operator=(const ISubclass&);

 private:
  friend struct SubscriberBook;
  std::vector<std::pair<WindowHandle, MessageId>> attachments_;
};

// Raised by AttachMessage: number, source text and description.
class RoutingError : public Error {
 public:
  using Error::Error;
};

namespace MSubclass {

// Routing error codes.
inline constexpr std::int32_t kCantSubclassWindow = 13081;
inline constexpr std::int32_t kMessageAlreadyHandled = 13082;
inline constexpr std::int32_t kInvalidWindow = 13083;
inline constexpr std::int32_t kCantModifyExternalWindow = 13084;
inline constexpr std::int32_t kRegistryWriteFailed = 5;
// No subscriber given (a null interface): the general "object not set" error.
inline constexpr std::int32_t kNoSubscriber = 91;

// Subscribes `iwp` to message `iMsg` of window `hWnd`. Raises RoutingError
// on failure, leaving the registry as it was.
void AttachMessage(ISubclass* iwp, WindowHandle hWnd, MessageId iMsg);
// Removes the subscription; silent in every case.
void DetachMessage(ISubclass* iwp, WindowHandle hWnd, MessageId iMsg);

// The replacement window procedure installed on subscribed windows.
std::int32_t SubclassWndProc(WindowHandle hWnd, MessageId iMsg, WParam wParam, LParam lParam);
// Puts the window's previous procedure back when it is being destroyed.
void ReleaseSubclass(WindowHandle hWnd);

// Raises the routing error for `code` (see the constants above).
[[noreturn]] void RaiseRoutingError(std::int32_t code);

// Whether the platform accepted the last registry write.
bool PropertyWriteOk();

}  // namespace MSubclass
}  // namespace corvane
