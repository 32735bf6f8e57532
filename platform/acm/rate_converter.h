// A stateful sample-rate converter over libsoxr for interleaved 16-bit or
// float samples: consecutive blocks join without a seam, and the converter's
// delay is held inside until the end is signalled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::platform::acm {

class RateConverter {
 public:
  // isFloat: 32-bit float samples, otherwise 16-bit integers (no dither).
  RateConverter(std::uint32_t inRate, std::uint32_t outRate, int channels, bool isFloat);
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  bool ok() const { return soxr_ != nullptr; }

  // Feeds `frames` frames and appends the frames that come out to `out`
  // (bytes of interleaved samples).
  void Process(const void* in, std::size_t frames, std::vector<std::uint8_t>& out);
  // Signals the end of the signal, appends what the converter still holds,
  // and readies it for a new signal.
  void Drain(std::vector<std::uint8_t>& out);
  // Forgets everything held, for a new signal.
  void Clear();

 private:
  void Run(const void* in, std::size_t frames, std::vector<std::uint8_t>& out);

  void* soxr_ = nullptr;
  double ratio_;  // output frames per input frame
  std::size_t frameBytes_;
};

}  // namespace corvane::platform::acm
