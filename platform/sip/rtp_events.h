// RFC 4733 telephone events as a call receives them: each event timestamp
// is one key press. A new timestamp starts a new press, and ends the one
// before if its end packets were lost; the repeated start and end packets
// of one press are reported once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace corvane::platform::sip {

class ReceivedEvents {
 public:
  // An event's code (0-15 the keys) starts (end false) or ends.
  using Report = std::function<void(int event, bool end)>;
  // One event packet: its RTP timestamp and payload.
  void Take(std::uint32_t timestamp, const std::uint8_t* payload, std::size_t size, const Report& report);

 private:
  bool have_ = false;
  std::uint32_t timestamp_ = 0;
  int event_ = 0;
  bool ended_ = false;
};

}  // namespace corvane::platform::sip
