// The host's side of a call's audio in tests: plays a tone on the line's
// wave-out device and records its wave-in device into blocks, through the
// platform's wave calls; and a check for a tone in recorded audio.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/ctapi.h"
#include "corvane/platform/wave_device.h"
#include "platform/wavedev/wave_format.h"

namespace corvane::testing {

// The share of a block's energy at `hz` (Goertzel, samples at `rate`) and
// its RMS.
inline double ToneShare(const std::int16_t* s, std::size_t n, double hz, double* rms, double rate = 8000) {
  const double w = 2 * std::numbers::pi * hz / rate;
  double s1 = 0, s2 = 0, total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double s0 = s[i] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
    total += double(s[i]) * s[i];
  }
  const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
  *rms = n ? std::sqrt(total / n) : 0;
  return total > 0 ? 2 * power / (n * total) : 0;
}

class LineAudioProbe {
 public:
  // At `rate` (16-bit mono), on the devices as they are or, `mapped`,
  // through the wave mapper's conversion.
  LineAudioProbe(double toneHz, std::size_t blocks, std::size_t blockSamples, std::uint32_t rate = 8000,
                 bool mapped = false)
      : recorded_(blocks, std::vector<std::int16_t>(blockSamples)), headers_(blocks), rate_(rate),
        flags_(mapped ? platform::WAVE_MAPPED : 0) {
    tone_.resize(rate * 3);
    for (std::size_t i = 0; i < tone_.size(); ++i)
      tone_[i] = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * toneHz * double(i) / rate));
  }
  ~LineAudioProbe() { Stop(); }

  // From the host's Connected handler.
  void Start(cTapi& tapi) {
    using namespace corvane::platform;
    const WAVEFORMATEX format = wavedev::MakePcmFormat(rate_, 16, 1);
    const auto outId = static_cast<std::uint32_t>(tapi.lineGetID(DEVICECLASS::WAVEOUT));
    const auto inId = static_cast<std::uint32_t>(tapi.lineGetID(DEVICECLASS::WAVEIN));
    ASSERT_EQ(waveOutOpen(&out_, outId, &format, 0, 0, CALLBACK_NULL | flags_), MMSYSERR_NOERROR);
    outHeader_.lpData = reinterpret_cast<char*>(tone_.data());
    outHeader_.dwBufferLength = static_cast<std::uint32_t>(tone_.size() * 2);
    ASSERT_EQ(waveOutPrepareHeader(out_, &outHeader_, sizeof outHeader_), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out_, &outHeader_, sizeof outHeader_), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInOpen(&in_, inId, &format, 0, 0, CALLBACK_NULL | flags_), MMSYSERR_NOERROR);
    for (std::size_t i = 0; i < recorded_.size(); ++i) {
      headers_[i].lpData = reinterpret_cast<char*>(recorded_[i].data());
      headers_[i].dwBufferLength = static_cast<std::uint32_t>(recorded_[i].size() * 2);
      ASSERT_EQ(waveInPrepareHeader(in_, &headers_[i], sizeof headers_[i]), MMSYSERR_NOERROR);
      ASSERT_EQ(waveInAddBuffer(in_, &headers_[i], sizeof headers_[i]), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveInStart(in_), MMSYSERR_NOERROR);
  }

  void Stop() {
    using namespace corvane::platform;
    if (in_) {
      waveInReset(in_);
      for (auto& h : headers_) waveInUnprepareHeader(in_, &h, sizeof h);
      waveInClose(in_);
      in_ = 0;
    }
    if (out_) {
      waveOutReset(out_);
      waveOutUnprepareHeader(out_, &outHeader_, sizeof outHeader_);
      waveOutClose(out_);
      out_ = 0;
    }
  }

  bool started() const { return in_ != 0; }
  // A recorded block, complete.
  bool Full(std::size_t i) const {
    return (headers_[i].dwFlags & platform::WHDR_DONE) && headers_[i].dwBytesRecorded == headers_[i].dwBufferLength;
  }
  const std::vector<std::int16_t>& block(std::size_t i) const { return recorded_[i]; }

 private:
  std::vector<std::int16_t> tone_;
  std::vector<std::vector<std::int16_t>> recorded_;
  std::vector<platform::WAVEHDR> headers_;
  platform::WAVEHDR outHeader_{};
  platform::HWAVEOUT out_ = 0;
  platform::HWAVEIN in_ = 0;
  std::uint32_t rate_;
  std::uint32_t flags_;
};

}  // namespace corvane::testing
