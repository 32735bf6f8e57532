#include "platform/sip/rtp_events.h"

namespace corvane::platform::sip {

void ReceivedEvents::Take(std::uint32_t timestamp, const std::uint8_t* payload, std::size_t size,
                          const Report& report) {
  if (size < 4) return;
  const int event = payload[0];
  const bool end = (payload[1] & 0x80) != 0;
  if (have_ && timestamp == timestamp_) {
    if (ended_ || event != event_ || !end) return;  // a repeat of what was reported
    ended_ = true;
    report(event_, true);
    return;
  }
  // A late packet of an earlier press (timestamps in serial order).
  if (have_ && static_cast<std::int32_t>(timestamp - timestamp_) < 0) return;
  if (have_ && !ended_) report(event_, true);
  have_ = true;
  timestamp_ = timestamp;
  event_ = event;
  ended_ = end;
  report(event, false);
  if (end) report(event, true);
}

}  // namespace corvane::platform::sip
