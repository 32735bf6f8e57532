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

  // A writer that stopped early leaves a RIFF size of 0, or one smaller
  // than the chunks it holds; the chunks are then searched up to the end of
  // the file, as far as a size that cannot be right is concerned.
  const std::int32_t formStart = mmioSeek(file, 0, SEEK_CUR);
  const std::int32_t fileEnd = mmioSeek(file, 0, SEEK_END);
  if (formStart < 0 || fileEnd < 0 || mmioSeek(file, formStart, SEEK_SET) != formStart)
    return Failed(WaveStep::kRiffDescent, static_cast<ResultCode>(MMIOERR_CANNOTSEEK));
  const std::int64_t declaredEnd = std::int64_t{riff.dwDataOffset} + riff.cksize;
  if (declaredEnd < fileEnd) riff.cksize = static_cast<std::uint32_t>(fileEnd - std::int64_t{riff.dwDataOffset});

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
  // A streamed file's "data" chunk declares more than was written (often
  // 0xFFFFFFFF): the data is the bytes the file holds.
  const std::int64_t present = fileEnd - std::int64_t{out.data.dwDataOffset};
  if (present < std::int64_t{out.data.cksize}) out.data.cksize = static_cast<std::uint32_t>(std::max<std::int64_t>(present, 0));
  return out;
}

}  // namespace corvane
