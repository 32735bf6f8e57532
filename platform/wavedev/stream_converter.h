// The mapper's format conversion: one conversion stream, kept open for the
// life of a device session so that consecutive buffers join without clicks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "corvane/platform/mmsystem.h"

namespace corvane::platform::wavedev {

class StreamConverter {
 public:
  virtual ~StreamConverter() = default;
  // Converts `count` source bytes and appends the output to `out`. Source
  // bytes short of a whole block are kept and used with the next call.
  // False when the conversion failed (nothing is appended then).
  virtual bool Convert(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& out) = 0;
  // Appends the output still held inside (a rate converter's delay) and
  // starts afresh; source bytes short of a block are converted as the end
  // of the stream where their coding allows, else dropped.
  virtual void Drain(std::vector<std::uint8_t>& out) = 0;
};

bool CanConvert(const WAVEFORMATEX* from, const WAVEFORMATEX* to);
// nullptr when no conversion from `from` to `to` is possible.
std::unique_ptr<StreamConverter> OpenStreamConverter(const WAVEFORMATEX* from, const WAVEFORMATEX* to);

}  // namespace corvane::platform::wavedev
