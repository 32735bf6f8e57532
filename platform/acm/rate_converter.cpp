#include "platform/acm/rate_converter.h"

#include <soxr.h>

#include <cmath>

namespace corvane::platform::acm {

namespace {
// The "high quality" recipe: 20-bit precision, pass band flat to within
// 0.01 dB up to 91% of the lower Nyquist frequency, linear phase.
constexpr unsigned long kQualityRecipe = SOXR_HQ;
}  // namespace

RateConverter::RateConverter(std::uint32_t inRate, std::uint32_t outRate, int channels, bool isFloat)
    : ratio_(static_cast<double>(outRate) / static_cast<double>(inRate)),
      frameBytes_(static_cast<std::size_t>(channels) * (isFloat ? sizeof(float) : sizeof(std::int16_t))) {
  const soxr_datatype_t type = isFloat ? SOXR_FLOAT32_I : SOXR_INT16_I;
  soxr_io_spec_t io = soxr_io_spec(type, type);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(kQualityRecipe, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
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
