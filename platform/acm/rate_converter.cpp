#include "platform/acm/rate_converter.h"

#include <soxr.h>

#include <cmath>

namespace corvane::platform::acm {

namespace {
// Float work takes the "high quality" recipe: 20-bit precision, pass band
// flat to within 0.01 dB up to 91% of the lower Nyquist frequency, linear
// phase. 16-bit work takes the same pass band and phase at 16-bit
// precision, all that its samples carry, for less work per sample.
constexpr unsigned long kFloatRecipe = SOXR_HQ;
constexpr unsigned long kInt16Recipe = SOXR_16_BITQ;
// Transform sizes: with the library's defaults (2^10 to 2^17) a 48 kHz
// source fed in 100 ms blocks comes out in bursts that hold up to 157 ms
// back; capped at 2^10 the held-back output stays within 20 to 60 ms
// (14 to 34 ms from 44.1 kHz), at about the same cost.
constexpr unsigned kLog2MinDftSize = 8;
constexpr unsigned kLog2LargeDftSize = 10;
}  // namespace

RateConverter::RateConverter(std::uint32_t inRate, std::uint32_t outRate, int channels, bool isFloat)
    : ratio_(static_cast<double>(outRate) / static_cast<double>(inRate)),
      frameBytes_(static_cast<std::size_t>(channels) * (isFloat ? sizeof(float) : sizeof(std::int16_t))) {
  const soxr_datatype_t type = isFloat ? SOXR_FLOAT32_I : SOXR_INT16_I;
  soxr_io_spec_t io = soxr_io_spec(type, type);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(isFloat ? kFloatRecipe : kInt16Recipe, 0);
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  runtime.log2_min_dft_size = kLog2MinDftSize;
  runtime.log2_large_dft_size = kLog2LargeDftSize;
  soxr_error_t error = nullptr;
  soxr_t s = soxr_create(inRate, outRate, static_cast<unsigned>(channels), &error, &io, &quality, &runtime);
  if (error) {
    soxr_delete(s);
    s = nullptr;
  }
  soxr_ = s;
}

RateConverter::~RateConverter() { soxr_delete(static_cast<soxr_t>(soxr_)); }

void RateConverter::Run(const void* in, std::size_t frames, std::vector<std::uint8_t>& out) {
  auto* s = static_cast<soxr_t>(soxr_);
  const auto* next = static_cast<const std::uint8_t*>(in);
  std::size_t left = frames;
  // Room for what this input can give, plus some for output the converter
  // held back from earlier blocks.
  const std::size_t room = static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * ratio_)) + 256;
  for (;;) {
    const std::size_t start = out.size();
    out.resize(start + room * frameBytes_);
    std::size_t used = 0, made = 0;
    soxr_error_t error = soxr_process(s, in ? next : nullptr, left, in ? &used : nullptr,
                                      out.data() + start, room, &made);
    out.resize(start + made * frameBytes_);
    if (error) return;
    if (in) {
      next += used * frameBytes_;
      left -= used;
    }
    // Done when all input is taken and the output did not fill the room
    // (so nothing more is ready now).
    if (left == 0 && made < room) return;
    if (used == 0 && made == 0) return;
  }
}

void RateConverter::Process(const void* in, std::size_t frames, std::vector<std::uint8_t>& out) {
  if (frames == 0) return;
  Run(in, frames, out);
}

void RateConverter::Drain(std::vector<std::uint8_t>& out) {
  Run(nullptr, 0, out);
  soxr_clear(static_cast<soxr_t>(soxr_));
}

void RateConverter::Clear() { soxr_clear(static_cast<soxr_t>(soxr_)); }

}  // namespace corvane::platform::acm
