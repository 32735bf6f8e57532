#include "platform/sip/call_digits.h"

#include <algorithm>
#include <array>
#include <cstring>

// The detector is made in memory of our own.
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

namespace corvane::platform::sip {

namespace {

constexpr std::size_t kRate = 8000;
// A digit from the other source within this time of a reported start is
// the same key pressed once, sent both ways.
constexpr std::size_t kSameKeyWindow = kRate / 2;

// A packet whose mean square is below this is quiet: -42 dBm0, well under
// the weakest tone pair the detector reports (each tone -26 dBm0 or more).
// 0 dBm0 is 6.16 dB under a full-scale sine's power, as the codecs have it.
constexpr double kQuietMeanSquare = 32767.0 * 32767.0 * 1.528e-5;

// Where a packet's energy must lie for it to hold a tone pair, as the
// ratio of its differences' energy to its own (2(1 - cos w) for a sine of
// frequency w at 8 kHz): 0.29 for the lowest tone (697 Hz), 1.43 for the
// highest (1633 Hz), 0.37 for a pair at the twist the detector allows
// (the higher tone 8 dB under the lower). Either mark leaves room for
// sound outside the band beside the tones: white noise's ratio is 2, so
// no hiss takes a pair above the upper mark, and a hum far below the band
// (ratio near 0) must carry half as much power again as the pair to take
// it under the lower one.
constexpr double kLowestToneRatio = 0.15;
constexpr double kHighestToneRatio = 2.2;

// The detector reports a pair only where the two tones hold 82% or more of
// a block's energy (-0.85 dB). The filter (1 - z^-1)(1 + z^-1)^3 passes
// a sine of frequency w with power gain 256 sin^2(w/2) cos^6(w/2): 14.9 or
// more from 697 to 1633 Hz, 3.4 at 300 Hz, 0.7 at 3 kHz. Such a block
// keeps 0.82 x 14.9 of its energy through it, or more. A packet that
// keeps less than half of that cannot be most of such a block (half, for
// a packet that holds a block's start or end beside other sound). Speech
// keeps less in about two of its packets in three: most of its power lies
// below the band, and the rest above it.
constexpr double kLeastBandGain = 0.41 * 14.87;

bool IsDigit(char c) { return (c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D'); }

}  // namespace

CallDigits::CallDigits(DigitReport report, std::function<void()> generated)
    : report_(std::move(report)), generated_(std::move(generated)) {
  static_assert(sizeof(dtmf_rx_state_t) <= kDetectorRoom && alignof(dtmf_rx_state_t) <= 16);
  rx_ = dtmf_rx_init(reinterpret_cast<dtmf_rx_state_t*>(detectorRoom_.data()), nullptr, nullptr);
  if (rx_) dtmf_rx_set_realtime_callback(rx_, &CallDigits::OnTone, this);
  tx_ = dtmf_tx_init(nullptr);
}

CallDigits::~CallDigits() {
  if (rx_) dtmf_rx_release(rx_);  // ours to keep: not freed
  if (tx_) dtmf_tx_free(tx_);
}

void CallDigits::OnTone(void* self, int code, int, int) {
  auto* d = static_cast<CallDigits*>(self);
  d->toneOn_ = code != 0;
  if (code)
    d->Begin(static_cast<char>(code), Source::kTone);
  else if (d->currentSource_ == Source::kTone || d->shadowTone_)
    d->End(d->shadowTone_ ? d->shadowTone_ : d->current_, Source::kTone);
}

void CallDigits::EventReceived(char digit, bool end) {
  if (!IsDigit(digit)) return;
  eventsSeen_ = true;
  if (end)
    End(digit, Source::kEvent);
  else
    Begin(digit, Source::kEvent);
}

void CallDigits::AudioReceived(const std::int16_t* samples, std::size_t count) {
  sinceStart_ += count;
  if (rx_ && WorthDetecting(samples, count)) {
    ++lookedAt_;
    dtmf_rx(rx_, samples, static_cast<int>(count));
  }
}

bool CallDigits::WorthDetecting(const std::int16_t* samples, std::size_t count) {
  if (toneOn_) return true;  // until the detector sees the tone end
  if (eventsSeen_) return false;
  // The packet's energy, and that of its sample-to-sample differences: for
  // a sine of frequency w their ratio is 2(1 - cos w), so the ratio tells
  // where the packet's energy lies, at one multiply more a sample; and the
  // energy of the tones' band filter's output (a few adds and one multiply
  // more), carried over from the last packet by its last four samples.
  std::int64_t sum = 0;
  std::int64_t differences = 0;
  std::int64_t band = 0;
  std::int32_t last = count ? samples[0] : 0;
  std::array<std::int32_t, 4> h = {band_[0], band_[1], band_[2], band_[3]};  // x[n-1] .. x[n-4]
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t s = samples[i];
    const std::int64_t d = s - last;  // up to 65535: its square needs 64 bits
    sum += s * s;
    differences += d * d;
    last = s;
    const std::int64_t y = s + 2 * h[0] - 2 * h[2] - h[3];
    band += y * y;
    h = {s, h[0], h[1], h[2]};
  }
  band_ = {static_cast<std::int16_t>(h[0]), static_cast<std::int16_t>(h[1]), static_cast<std::int16_t>(h[2]),
           static_cast<std::int16_t>(h[3])};
  const double energy = static_cast<double>(sum);
  const bool loud = energy >= kQuietMeanSquare * static_cast<double>(count);
  const double ratio = loud ? static_cast<double>(differences) / energy : 0.0;
  if (loud && ratio >= kLowestToneRatio && ratio <= kHighestToneRatio &&
      static_cast<double>(band) >= kLeastBandGain * energy) {
    settled_ = false;
    return true;
  }
  // The first packet after one looked at still goes in, so that the
  // detector does not join a tone before it to one after it.
  if (settled_) return false;
  settled_ = true;
  return true;
}

void CallDigits::Begin(char digit, Source source) {
  char& shadow = source == Source::kEvent ? shadowEvent_ : shadowTone_;
  if (currentSource_ != Source::kNone && currentSource_ != source && digit == current_ &&
      (currentOn_ || sinceStart_ < kSameKeyWindow)) {
    shadow = digit;  // the same key, the other way: not reported again
    return;
  }
  if (currentOn_ && currentSource_ == source && digit == current_) return;  // a repeat
  if (currentOn_) report_(current_, true);  // a new key ends the old one
  current_ = digit;
  currentSource_ = source;
  currentOn_ = true;
  sinceStart_ = 0;
  report_(digit, false);
}

void CallDigits::End(char digit, Source source) {
  char& shadow = source == Source::kEvent ? shadowEvent_ : shadowTone_;
  if (shadow == digit) {
    shadow = 0;
    return;
  }
  if (currentOn_ && currentSource_ == source && current_ == digit) {
    currentOn_ = false;
    report_(digit, true);
  }
}

void CallDigits::Generate(const std::string& digits, Duration tone, bool asEvents) {
  Cancel();
  digits_.clear();
  for (char c : digits)
    if (IsDigit(c) || c == ',') digits_.push_back(c);
  pos_ = 0;
  segmentDone_ = 0;
  started_ = false;
  asEvents_ = asEvents;
  toneSamples_ = std::max<std::size_t>(static_cast<std::size_t>(tone.count()) * kRate / 1000000, kRate / 50);
}

void CallDigits::Cancel() {
  digits_.clear();
  pos_ = 0;
}

bool CallDigits::Step(std::int16_t* samples, std::size_t count, const std::function<void(char, bool)>& sendEvent) {
  if (!generating()) return false;
  bool wrote = false;
  std::size_t at = 0;
  while (at < count && generating()) {
    const char c = digits_[pos_];
    // A comma is a pause of two digits' time, like a digit's tone and gap.
    const std::size_t segment = c == ',' ? 4 * toneSamples_ : 2 * toneSamples_;
    if (!started_) {
      started_ = true;
      if (c != ',') {
        if (asEvents_) {
          sendEvent(c, false);
        } else if (tx_) {
          const int ms = static_cast<int>(toneSamples_ * 1000 / kRate);
          dtmf_tx_set_timing(tx_, ms, ms);
          dtmf_tx_put(tx_, &c, 1);
        }
      }
    }
    const std::size_t n = std::min(count - at, segment - segmentDone_);
    if (!asEvents_ && c != ',') {
      const int made = tx_ ? dtmf_tx(tx_, samples + at, static_cast<int>(n)) : 0;
      std::fill(samples + at + std::max(made, 0), samples + at + n, std::int16_t{0});
      wrote = true;
    } else if (!asEvents_) {
      std::fill(samples + at, samples + at + n, std::int16_t{0});
      wrote = true;
    }
    const std::size_t before = segmentDone_;
    segmentDone_ += n;
    at += n;
    if (asEvents_ && c != ',' && before < toneSamples_ && segmentDone_ >= toneSamples_) sendEvent(c, true);
    if (segmentDone_ >= segment) {
      ++pos_;
      segmentDone_ = 0;
      started_ = false;
      if (!generating() && generated_) generated_();
    }
  }
  return wrote;
}

}  // namespace corvane::platform::sip
