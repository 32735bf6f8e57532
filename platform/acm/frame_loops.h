// The per-coding loops that turn source frames into working samples (with
// channel mix-down) and working samples into destination frames (with
// mono spread to stereo). Working samples are interleaved 16-bit integers
// or floats.
#pragma once

#include "platform/acm/converter.h"

namespace corvane::platform::acm {

// Channels the work is done in, or 0 when the channel change is not
// supported: the same count, a mix-down to mono, a mix-down of more than two
// channels to stereo (even channels left, odd right), or mono to stereo
// (spread when encoding).
int WorkChannels(int sourceChannels, int destChannels);

// nullptr for a coding without such a loop (block codings go through a
// block codec).
Converter::DecodeFn DecodeLoopFor(SampleCoding coding, bool workFloat);
Converter::EncodeFn EncodeLoopFor(SampleCoding coding, bool workFloat);

}  // namespace corvane::platform::acm
