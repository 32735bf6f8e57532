// Finding the format and the data of a RIFF/WAVE file: the RIFF chunk of
// form "WAVE", its "fmt " chunk, and a "data" chunk after it.
#pragma once

#include <cstdint>

#include "corvane/cwave_types.h"
#include "corvane/platform/mmio.h"
#include "corvane/types.h"

namespace corvane {

// The steps, in the order they are taken.
enum class WaveStep { kRiffDescent, kFormatSearch, kFormatRead, kDataSearch };

struct WaveLocation {
  ResultCode result = 0;               // 0, or the value of the step that failed
  WaveStep failedStep = WaveStep::kRiffDescent;
  std::uint32_t lastError = 0;         // captured right after the failing call
  std::int32_t formatLength = 0;       // bytes of the format chunk that were read
  platform::MMCKINFO data{};           // the data chunk
};

// Walks an open file from its start. The format chunk's first
// kFormatChunkBytes bytes go
// into `formatChunk` (the rest of the buffer is zeroed; a longer chunk is
// skipped by the ascent). On success the file is at the first data byte.
WaveLocation LocateWaveData(platform::HMMIO file, std::uint8_t (&formatChunk)[kFormatChunkBytes]);

}  // namespace corvane
