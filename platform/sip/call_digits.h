// Touch-tone digits on one call, both ways. Received digits come as RFC
// 4733 events and as tones in the audio; a digit that arrives both ways is
// reported once, with its start and its end. The audio is looked at for
// tones only where one can be: not in quiet packets (far below the
// weakest tone the detector takes) nor in those whose sound lies outside
// the tones' band (much of speech), and no more once the far end has sent
// an event (it sends its keys as events), except to see a tone through. Digits to send go out as
// events when the far end takes them, as tones mixed into the sent audio
// otherwise. Runs on the SIP stack's thread, one packet time per step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "corvane/platform/clock.h"
#include "platform/sip/call_memory.h"

struct dtmf_rx_state_s;
struct dtmf_tx_state_s;

namespace corvane::platform::sip {

class CallDigits : public InCallMemory {
 public:
  // A digit starts (end false) or ends (end true).
  using DigitReport = std::function<void(char digit, bool end)>;
  CallDigits(DigitReport report, std::function<void()> generated);
  ~CallDigits();
  CallDigits(const CallDigits&) = delete;
  CallDigits& operator=(const CallDigits&) = delete;

  // Receiving: an RFC 4733 event's start or end, and received audio to
  // look for tones in (8 kHz samples).
  void EventReceived(char digit, bool end);
  void AudioReceived(const std::int16_t* samples, std::size_t count);
  // Received packets handed to the tone detector so far.
  std::uint64_t packetsLookedAt() const { return lookedAt_; }

  // Sending: starts `digits` (0-9 * # A-D; a comma pauses), replacing a
  // generation under way, with tones of `tone` and gaps as long.
  void Generate(const std::string& digits, Duration tone, bool asEvents);
  void Cancel();
  bool generating() const { return pos_ < digits_.size(); }

  // One packet time of sending. With tones, writes them over `samples`
  // (count 8 kHz samples) and returns true; with events, calls sendEvent
  // at each digit's start and end. Reports the end of the digits through
  // `generated`.
  bool Step(std::int16_t* samples, std::size_t count, const std::function<void(char, bool)>& sendEvent);

 private:
  enum class Source { kNone, kEvent, kTone };
  void Begin(char digit, Source source);
  void End(char digit, Source source);
  static void OnTone(void* self, int code, int level, int delay);
  // Whether the detector needs to see this packet.
  bool WorthDetecting(const std::int16_t* samples, std::size_t count);

  DigitReport report_;
  std::function<void()> generated_;
  dtmf_rx_state_s* rx_ = nullptr;
  dtmf_tx_state_s* tx_ = nullptr;
  // Received: the digit being reported, where it came from, and the digit
  // each source is still sending after the other one reported it.
  char current_ = 0;
  Source currentSource_ = Source::kNone;
  bool currentOn_ = false;
  std::size_t sinceStart_ = 0;  // samples since the current digit started
  char shadowEvent_ = 0;
  char shadowTone_ = 0;
  // The detector's view: a tone it has reported and not yet ended, the far
  // end's first event, and whether it has seen the quiet since the last
  // packet it looked at.
  bool toneOn_ = false;
  bool eventsSeen_ = false;
  bool settled_ = true;
  // The last four samples, for the tones' band filter.
  std::array<std::int16_t, 4> band_{};
  std::uint64_t lookedAt_ = 0;
  // The detector's state, in the call's own memory rather than the
  // library's heap; its size is checked against the library's where it
  // is made.
  static constexpr std::size_t kDetectorRoom = 512;
  alignas(16) std::array<std::byte, kDetectorRoom> detectorRoom_;
  // Sending.
  std::string digits_;
  std::size_t pos_ = 0;
  std::size_t segmentDone_ = 0;  // samples of the current digit's tone and gap
  std::size_t toneSamples_ = 0;
  bool asEvents_ = false;
  bool started_ = false;
};

}  // namespace corvane::platform::sip
