#include "platform/sim/audio/wav_clip.h"

#include <algorithm>
#include <cstring>

#include "platform/internal/fault_check.h"
#include "platform/wavfile/wav_file.h"

namespace corvane::platform::wavedev {

std::optional<WavClip> LoadWavClip(const std::string& path) {
  // The device's own reading: not the host's file calls.
  const faults::InternalUse own;
  std::optional<wavfile::WavContents> file = wavfile::ReadWavFile(path);
  if (!file) return std::nullopt;
  // The header and whatever extra bytes the chunk really holds.
  const std::vector<std::uint8_t>& chunk = file->format;
  const std::size_t extra = chunk.size() > sizeof(WAVEFORMATEX) ? chunk.size() - sizeof(WAVEFORMATEX) : 0;
  std::vector<std::uint8_t> record(sizeof(WAVEFORMATEX) + extra, 0);
  std::memcpy(record.data(), chunk.data(), std::min(chunk.size(), record.size()));
  auto* header = reinterpret_cast<WAVEFORMATEX*>(record.data());
  if (chunk.size() < sizeof(WAVEFORMATEX) || header->cbSize > extra) header->cbSize = static_cast<std::uint16_t>(extra);
  return WavClip{FormatRecord(*header), std::move(file->data)};
}

}  // namespace corvane::platform::wavedev
