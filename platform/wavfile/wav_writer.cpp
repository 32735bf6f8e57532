/*
 * Builds a WAV file from nested chunks: each is created with its size still open, filled, then
 * ascended from, which writes the real size back into its header. The order of calls is therefore
 * the file's layout, and the outer RIFF chunk must be closed last. An early return still closes
 * the file but leaves the partial file on disk.
 */
#include "corvane/platform/mmio.h"
#include "platform/wavfile/mmio_file.h"
#include "platform/wavfile/wav_file.h"

namespace corvane::platform::wavfile {

namespace {

std::int32_t Write(HMMIO h, const void* bytes, std::size_t n) {
  // mmioWrite takes at most 2^31-1 bytes a call.
  const auto* p = static_cast<const char*>(bytes);
  // 2^30 fits the signed 32-bit count, so 3 GiB goes out in three calls.
  constexpr std::size_t kMaxWrite = 1u << 30;
  while (n > 0) {
    const auto part = static_cast<std::int32_t>(n < kMaxWrite ? n : kMaxWrite);
    if (mmioWrite(h, p, part) != part) return -1;
    p += part;
    n -= static_cast<std::size_t>(part);
  }
  return 0;
}

}  // namespace

std::int32_t WriteWavFile(const std::string& path, const WAVEFORMATEX& format, const std::uint8_t* data,
                          std::size_t size, const std::vector<std::uint8_t>& extra) {
  MMIOINFO info{};
  MmioFile file(mmioOpenA(path.c_str(), &info, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF));
  if (!file.get()) return static_cast<std::int32_t>(info.wErrorRet != 0 ? info.wErrorRet : MMIOERR_CANNOTOPEN);

  MMCKINFO riff{};
  riff.fccType = mmioStringToFOURCCA("WAVE", 0);
  if (MMRESULT r = mmioCreateChunk(file.get(), &riff, MMIO_CREATERIFF)) return static_cast<std::int32_t>(r);

  MMCKINFO fmt{};
  fmt.ckid = mmioStringToFOURCCA("fmt", 0);
  if (MMRESULT r = mmioCreateChunk(file.get(), &fmt, 0)) return static_cast<std::int32_t>(r);
  WAVEFORMATEX record = format;
  // The size comes from `extra`, whatever the caller's record says, so it matches the bytes
  // written next.
  record.cbSize = static_cast<std::uint16_t>(extra.size());
  if (std::int32_t r = Write(file.get(), &record, sizeof record)) return r;
  if (std::int32_t r = Write(file.get(), extra.data(), extra.size())) return r;
  if (MMRESULT r = mmioAscend(file.get(), &fmt, 0)) return static_cast<std::int32_t>(r);

  MMCKINFO chunk{};
  chunk.ckid = mmioStringToFOURCCA("data", 0);
  if (MMRESULT r = mmioCreateChunk(file.get(), &chunk, 0)) return static_cast<std::int32_t>(r);
  if (std::int32_t r = Write(file.get(), data, size)) return r;
  // An odd size gets a pad byte here that the chunk's size leaves out: 3 data bytes take up 4.
  if (MMRESULT r = mmioAscend(file.get(), &chunk, 0)) return static_cast<std::int32_t>(r);
  if (MMRESULT r = mmioAscend(file.get(), &riff, 0)) return static_cast<std::int32_t>(r);
  // Buffered bytes may reach the disk only now, so the close result is returned; the destructor
  // would drop it.
  return static_cast<std::int32_t>(file.Close());
}

}  // namespace corvane::platform::wavfile
