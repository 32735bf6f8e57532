// Message-waiting indication on a line's SIP stack: SUBSCRIBEs to the
// message-summary package answered and notified, another package refused,
// and optionally an unsolicited NOTIFY to a phone that does not subscribe.
// Every function runs on the stack's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sip/message_summary.h"

struct sip;

namespace corvane::platform::sip {

struct MwiConfig {
  std::string account;      // the Message-Account URI (sip:user@host)
  std::string contactUser;  // the user part of our Contact
  // Where every change goes as a NOTIFY outside any subscription (a sip:
  // URI); empty: nowhere.
  std::string notifyUri;
};

// A failed unsolicited NOTIFY is sent again this often, at most this many
// times in all for one change (a newer change starts afresh).
inline constexpr unsigned kUnsolicitedAttempts = 3;
inline constexpr std::uint32_t kUnsolicitedRetryMs = 2000;

class MwiNotifier {
 public:
  // Listens on `stack` for SUBSCRIBE and in-dialog NOTIFY; opened before
  // the listener that answers every other request. nullptr with an errno
  // value in `err` (EINVAL for a notify URI the stack cannot use).
  static std::unique_ptr<MwiNotifier> Open(struct ::sip* stack, const MwiConfig& config, int& err);
  // Ends every subscription still open, as EndAll.
  virtual ~MwiNotifier();

  // The counts every subscriber is told (at once, when they differ from
  // the last ones) and a new subscriber gets first.
  virtual void SetCounts(const MessageCounts& counts) = 0;
  // A final NOTIFY (Subscription-State: terminated) to each subscriber.
  virtual void EndAll() = 0;
  virtual std::size_t SubscriptionCount() const = 0;
  // Ended subscriptions the stack still holds (their final NOTIFY not yet
  // answered or given up), or an unsolicited NOTIFY in flight or waiting
  // for its retry.
  virtual bool NotifiesPending() const = 0;
};

}  // namespace corvane::platform::sip
