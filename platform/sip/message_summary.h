// Message-waiting indication (RFC 3842): the message-summary body a line
// sends its subscribers, and how it answers a new SUBSCRIBE. Pure
// functions, so they run without sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform::sip {

inline constexpr std::string_view kMessageSummaryEvent = "message-summary";
inline constexpr std::string_view kMessageSummaryType = "application/simple-message-summary";

// How long a subscription lasts: a request for less (but more than 0, a
// one-time fetch) gets 423 with the minimum; for more, the maximum; without
// Expires, the default.
inline constexpr std::uint32_t kMinSubscriptionSeconds = 60;
inline constexpr std::uint32_t kDefaultSubscriptionSeconds = 3600;
inline constexpr std::uint32_t kMaxSubscriptionSeconds = 3600;

// Subscriptions a line keeps at once; one more is refused with 503.
inline constexpr std::size_t kMaxSubscriptions = 256;

struct MessageCounts {
  unsigned newMessages = 0;
  unsigned oldMessages = 0;
  bool operator==(const MessageCounts&) const = default;
};

// The body: "Messages-Waiting: yes" while any message is new, the account
// (a sip: URI) and the voice-message counts new/old.
std::string MessageSummaryBody(const MessageCounts& counts, std::string_view account);

// The account a line's summary names: sip:user@ the registrar's host when
// it registers (sip:host[:port]), its advertised address otherwise (an IPv6
// one in brackets).
std::string MessageAccountUri(std::string_view user, std::string_view registrar, std::string_view advertisedAddress);

// What a new SUBSCRIBE asks, as the stack parsed it.
struct SubscribeRequest {
  std::string event;  // the Event header's package, without parameters; empty without one
  bool hasExpires = false;
  std::uint32_t expires = 0;
  bool hasAccept = false;
  std::vector<std::string> accept;  // media ranges, parameters left on
  std::size_t openSubscriptions = 0;  // the line's, before this one
};

struct SubscribeAnswer {
  std::uint16_t code = 0;  // 200 to accept
  std::string reason;
  std::string headers;           // extra header lines of a refusal, each ending CRLF
  std::uint32_t expires = 0;     // of an accepted one: what it is granted
};

// 400 without an Event header, 489 Bad Event for another package (with Allow-Events), 423 Interval Too
// Brief (with Min-Expires), 406 when its Accept leaves out the summary's
// type, 503 Service Unavailable (with Retry-After) when the line keeps as
// many as it takes, otherwise 200 with the granted duration.
SubscribeAnswer AnswerSubscribe(const SubscribeRequest& request);

}  // namespace corvane::platform::sip
