// Reads a wave file's layout the way the wave control's reader does:
// descend to RIFF/WAVE, find "fmt ", read it, ascend, find "data".
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "corvane/platform/mmio.h"

namespace corvane::testing {

struct WaveLayout {
  platform::MMRESULT result = 0;  // 0, or the code of the failing step
  const char* failedStep = "";
  std::vector<std::uint8_t> format;  // the format chunk's bytes as read
  std::uint32_t formatSize = 0;
  std::uint32_t dataOffset = 0;
  std::uint32_t dataSize = 0;
  std::int32_t positionAfter = -1;  // file position once positioned at the data
};

inline WaveLayout ReadWaveLayout(const std::string& path) {
  using namespace platform;
  WaveLayout w;
  MMIOINFO info{};
  HMMIO h = mmioOpenA(path.c_str(), &info, MMIO_READ);
  if (!h) {
    w.result = info.wErrorRet;
    w.failedStep = "open";
    return w;
  }
  MMCKINFO riff{};
  riff.fccType = mmioStringToFOURCCA("WAVE", 0);
  MMCKINFO sub{};
  auto fail = [&](MMRESULT r, const char* step) {
    w.result = r;
    w.failedStep = step;
    mmioClose(h, 0);
    return w;
  };
  if (MMRESULT r = mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF)) return fail(r, "riff");
  sub.ckid = mmioStringToFOURCCA("fmt", 0);
  if (MMRESULT r = mmioDescend(h, &sub, &riff, MMIO_FINDCHUNK)) return fail(r, "fmt");
  w.formatSize = sub.cksize;
  // At most 50 bytes are kept of a longer format chunk; the ascent skips
  // the rest.
  w.format.assign(50, 0);
  const std::int32_t got = mmioRead(h, reinterpret_cast<char*>(w.format.data()),
                                    static_cast<std::int32_t>(std::min<std::uint32_t>(sub.cksize, 50)));
  if (got < 0) return fail(static_cast<MMRESULT>(-1), "read");
  w.format.resize(static_cast<std::size_t>(got));
  if (MMRESULT r = mmioAscend(h, &sub, 0)) return fail(r, "ascend");
  sub.ckid = mmioStringToFOURCCA("data", 0);
  if (MMRESULT r = mmioDescend(h, &sub, &riff, MMIO_FINDCHUNK)) return fail(r, "data");
  w.dataOffset = sub.dwDataOffset;
  w.dataSize = sub.cksize;
  w.positionAfter = mmioSeek(h, 0, SEEK_CUR);
  mmioClose(h, 0);
  return w;
}

// The layout and the data chunk's bytes (as far as the file holds them).
inline std::vector<std::uint8_t> ReadWaveData(const std::string& path, WaveLayout* layout) {
  *layout = ReadWaveLayout(path);
  std::vector<std::uint8_t> data;
  if (layout->result != 0) return data;
  platform::HMMIO h = platform::mmioOpenA(path.c_str(), nullptr, platform::MMIO_READ);
  if (!h) return data;
  data.resize(layout->dataSize);
  platform::mmioSeek(h, static_cast<std::int32_t>(layout->dataOffset), SEEK_SET);
  const std::int32_t got = platform::mmioRead(h, reinterpret_cast<char*>(data.data()), static_cast<std::int32_t>(data.size()));
  data.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  platform::mmioClose(h, 0);
  return data;
}

inline std::uint16_t FormatU16(const WaveLayout& w, std::size_t at) {
  std::uint16_t v = 0;
  if (at + 2 <= w.format.size()) std::memcpy(&v, w.format.data() + at, 2);
  return v;
}
inline std::uint32_t FormatU32(const WaveLayout& w, std::size_t at) {
  std::uint32_t v = 0;
  if (at + 4 <= w.format.size()) std::memcpy(&v, w.format.data() + at, 4);
  return v;
}

}  // namespace corvane::testing
