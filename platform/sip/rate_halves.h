// Where an 8 kHz side meets a 16 kHz one inside a line: a G.722 call's
// audio as the touch-tone detector and generator see it (8 kHz), and a
// device stream opened at the rate the line ran at before its call
// changed. Plain halving and doubling, enough for tones and for the short
// while until the stream is opened again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::platform::sip {

// `outCount` samples from 2 * outCount: the mean of each pair.
void HalveRate(const std::int16_t* in, std::size_t outCount, std::int16_t* out);

// 2 * inCount samples from inCount, each new one midway between its
// neighbours; `last` is the sample before `in` (the previous call's last),
// and becomes this call's last.
void DoubleRate(const std::int16_t* in, std::size_t inCount, std::int16_t* out, std::int16_t& last);

}  // namespace corvane::platform::sip
