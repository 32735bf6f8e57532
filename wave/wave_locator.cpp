#include "wave/wave_locator.h"

#include <algorithm>
#include <cstring>

#include "corvane/platform/memory.h"

namespace corvane {

namespace {
WaveLocation Failed(WaveStep step, ResultCode result) {
  WaveLocation out;
  out.result = result;
  out.failedStep = step;
  out.lastError = platform::GetLastError();
  return out;
}
}  // namespace

WaveLocation LocateWaveData(platform::HMMIO file, std::uint8_t (&formatChunk)[kFormatChunkBytes]) {
  using namespace platform;
  MMCKINFO riff{};
  riff.fccType = mmioStringToFOURCCA("WAVE", 0);
  if (MMRESULT r = mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF))
    return Failed(WaveStep::kRiffDescent, static_cast<ResultCode>(r));

  MMCKINFO fmt{};
  fmt.ckid = mmioStringToFOURCCA("fmt", 0);
  if (MMRESULT r = mmioDescend(file, &fmt, &riff, MMIO_FINDCHUNK))
    return Failed(WaveStep::kFormatSearch, static_cast<ResultCode>(r));

  std::memset(formatChunk, 0, sizeof formatChunk);
  const auto want = static_cast<std::int32_t>(std::min<std::uint32_t>(fmt.cksize, kFormatChunkBytes));
  const std::int32_t got = mmioRead(file, reinterpret_cast<char*>(formatChunk), want);
  if (got == -1) return Failed(WaveStep::kFormatRead, -1);
  mmioAscend(file, &fmt, 0);

  WaveLocation out;
  out.formatLength = got;
  out.data.ckid = mmioStringToFOURCCA("data", 0);
  if (MMRESULT r = mmioDescend(file, &out.data, &riff, MMIO_FINDCHUNK))
    return Failed(WaveStep::kDataSearch, static_cast<ResultCode>(r));
  return out;
}

}  // namespace corvane
