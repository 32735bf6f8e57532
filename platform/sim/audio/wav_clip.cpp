#include "platform/sim/audio/wav_clip.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace corvane::platform::wavedev {

namespace {
std::uint32_t ReadLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
}  // namespace

std::optional<WavClip> LoadWavClip(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;

  std::optional<FormatRecord> format;
  std::size_t pos = 12;
  while (file.size() - pos >= 8) {
    const std::uint8_t* chunk = file.data() + pos;
    const std::size_t left = file.size() - pos - 8;
    const std::size_t size = ReadLe32(chunk + 4) < left ? ReadLe32(chunk + 4) : left;
    const std::uint8_t* body = chunk + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      // The header and whatever extra bytes the chunk really holds.
      std::vector<std::uint8_t> record(sizeof(WAVEFORMATEX) + (size > 18 ? size - 18 : 0), 0);
      std::memcpy(record.data(), body, size);
      auto* header = reinterpret_cast<WAVEFORMATEX*>(record.data());
      if (size < 18 || header->cbSize > record.size() - sizeof(WAVEFORMATEX))
        header->cbSize = static_cast<std::uint16_t>(record.size() - sizeof(WAVEFORMATEX));
      format.emplace(*header);
    } else if (std::memcmp(chunk, "data", 4) == 0 && format) {
      return WavClip{*format, std::vector<std::uint8_t>(body, body + size)};
    }
    pos += 8 + size + (size & 1);
    if (pos > file.size()) break;
  }
  return std::nullopt;
}

}  // namespace corvane::platform::wavedev
