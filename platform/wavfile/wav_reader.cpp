/*
 * Loads a WAV file's format and data chunks into memory by walking its chunks in file order. Each
 * descend leaves the position at the chunk's first byte, where the block reader takes over. A
 * format chunk cut short fails the load, while a data chunk cut short yields the bytes that were
 * there.
 */
#include <algorithm>

#include "corvane/platform/mmio.h"
#include "platform/wavfile/mmio_file.h"
#include "platform/wavfile/wav_file.h"

namespace corvane::platform::wavfile {

namespace {

constexpr std::int32_t kReadBlock = 64 * 1024;

// Up to `size` bytes from the current position, fewer when the file ends.
std::vector<std::uint8_t> ReadUpTo(HMMIO h, std::uint32_t size) {
  std::vector<std::uint8_t> out;
  // Growing block by block keeps a false chunk size from reserving far more than the file holds. A
  // size of 100000 is read as 65536, then 34464.
  while (out.size() < size) {
    const auto want = static_cast<std::int32_t>(std::min<std::uint64_t>(size - out.size(), kReadBlock));
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(want));
    const std::int32_t got = mmioRead(h, reinterpret_cast<char*>(out.data() + at), want);
    // A failed read returns -1 and counts as no bytes, so only bytes really read stay.
    out.resize(at + static_cast<std::size_t>(std::max(got, 0)));
    if (got < want) break;
  }
  return out;
}

}  // namespace

std::optional<WavContents> ReadWavFile(const std::string& path) {
  MmioFile file(mmioOpenA(path.c_str(), nullptr, MMIO_READ));
  if (!file.get()) return std::nullopt;
  MMCKINFO riff{};
  riff.fccType = mmioStringToFOURCCA("WAVE", 0);
  if (mmioDescend(file.get(), &riff, nullptr, MMIO_FINDRIFF) != 0) return std::nullopt;
  MMCKINFO chunk{};
  chunk.ckid = mmioStringToFOURCCA("fmt", 0);
  if (mmioDescend(file.get(), &chunk, &riff, MMIO_FINDCHUNK) != 0) return std::nullopt;
  WavContents contents;
  contents.format = ReadUpTo(file.get(), chunk.cksize);
  if (contents.format.size() < kPcmFormatChunkBytes || contents.format.size() < chunk.cksize) return std::nullopt;
  // The search for the data chunk must start past the format chunk, including its pad byte if its
  // size is odd.
  if (mmioAscend(file.get(), &chunk, 0) != 0) return std::nullopt;
  chunk = MMCKINFO{};
  chunk.ckid = mmioStringToFOURCCA("data", 0);
  if (mmioDescend(file.get(), &chunk, &riff, MMIO_FINDCHUNK) != 0) return std::nullopt;
  contents.data = ReadUpTo(file.get(), chunk.cksize);
  return contents;
}

}  // namespace corvane::platform::wavfile
