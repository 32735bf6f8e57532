#include "platform/sip/rate_halves.h"

namespace corvane::platform::sip {

void HalveRate(const std::int16_t* in, std::size_t outCount, std::int16_t* out) {
  for (std::size_t i = 0; i < outCount; ++i) out[i] = static_cast<std::int16_t>((in[2 * i] + in[2 * i + 1]) / 2);
}

void DoubleRate(const std::int16_t* in, std::size_t inCount, std::int16_t* out, std::int16_t& last) {
  for (std::size_t i = 0; i < inCount; ++i) {
    out[2 * i] = static_cast<std::int16_t>((last + in[i]) / 2);
    out[2 * i + 1] = in[i];
    last = in[i];
  }
}

}  // namespace corvane::platform::sip
