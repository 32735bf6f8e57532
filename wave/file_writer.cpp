// The recording's WAV file: a 28-byte "fmt " chunk, a "fact" chunk with the
// number of sample frames, and the "data" chunk. (Readers such as
// libsndfile and FFmpeg take the four bytes after a "fact" header as the
// frame count whatever its size says, so the chunk is never left empty.)
// After every block the header's sizes are brought up to date and the
// buffered bytes handed to the file, so a file left by a process that died
// mid-recording holds everything written up to its last block.
#include <cstring>

#include "corvane/cwave.h"
#include "corvane/platform/acm.h"
#include "corvane/platform/memory.h"
#include "corvane/platform/mmio.h"
#include "corvane/text.h"
#include "wave/device_format.h"

namespace corvane {

namespace {
constexpr std::uint32_t kFormatChunkSize = 28;
constexpr std::uint32_t kFactChunkSize = 4;
// Where the header that is rewritten after each block lies: from the RIFF
// size (offset 4) to the end of the data chunk's size (offset 68).
constexpr std::int32_t kSizesFrom = 4;
constexpr std::int32_t kDataStart = 68;
// Offsets in that part of the header.
constexpr std::size_t kRiffSizeAt = 0, kFramesAt = 52, kDataSizeAt = 60;

void PutLe32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

bool cWave::OpenFileIn(const std::u16string& name, const WaveFormat& format) {
  using namespace platform;
  CloseFileIn();
  MMIOINFO info{};
  const std::string ansi = text::ToAnsi(name);
  g_hmmioRec = mmioOpenA(ansi.c_str(), &info, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
  if (g_hmmioRec == 0) return false;
  WriteWaveFormatHeader(format);
  // Valid from the start: an empty recording reads as one.
  g_FileInDirty = true;
  UpdateFileIn();
  return true;
}

bool cWave::WriteWaveFormatHeader(const WaveFormat& format) {
  using namespace platform;
  // A failing step closes the file where it stands; the steps after it
  // fail on the closed handle and report it in turn.
  const auto fail = [this](const char* step, std::int32_t number) {
    const std::uint32_t lastError = GetLastError();
    if (g_hmmioRec != 0) mmioClose(g_hmmioRec, 0);
    g_hmmioRec = 0;
    RaiseErrLastError(step, number, lastError);
  };
  g_ckRIFF = g_ckBlank;
  g_ckRIFF.fccType = mmioStringToFOURCCA("WAVE", 0);
  if (MMRESULT r = mmioCreateChunk(g_hmmioRec, &g_ckRIFF, MMIO_CREATERIFF))
    fail("WriteWaveFormatHeader:mmioCreateChunk:fmt chunk", static_cast<std::int32_t>(r));

  g_ckSub = g_ckBlank;
  g_ckSub.ckid = mmioStringToFOURCCA("fmt", 0);
  g_ckSub.cksize = kFormatChunkSize;
  if (MMRESULT r = mmioCreateChunk(g_hmmioRec, &g_ckSub, 0))
    fail("WriteWaveFormatHeader:mmioCreateChunk:fmt chunk", static_cast<std::int32_t>(r));
  const std::int32_t wrote = mmioWrite(g_hmmioRec, reinterpret_cast<const char*>(&format), sizeof format);
  if (wrote != static_cast<std::int32_t>(sizeof format)) fail("WriteWaveFormatHeader:mmioWrite:Write format", wrote);
  mmioAscend(g_hmmioRec, &g_ckSub, 0);

  g_ckSub.ckid = mmioStringToFOURCCA("fact", 0);
  g_ckSub.cksize = kFactChunkSize;
  if (MMRESULT r = mmioCreateChunk(g_hmmioRec, &g_ckSub, 0))
    fail("WriteWaveFormatHeader:mmioCreateChunk:FACT", static_cast<std::int32_t>(r));
  const char noFrames[kFactChunkSize] = {};
  const std::int32_t wroteFact = mmioWrite(g_hmmioRec, noFrames, kFactChunkSize);
  if (wroteFact != static_cast<std::int32_t>(kFactChunkSize)) fail("WriteWaveFormatHeader:mmioWrite:Write fact", wroteFact);
  if (MMRESULT r = mmioAscend(g_hmmioRec, &g_ckSub, 0))
    fail("WriteWaveFormatHeader:mmioAscend:Jump Riff", static_cast<std::int32_t>(r));

  g_ckSub.ckid = mmioStringToFOURCCA("data", 0);
  if (MMRESULT r = mmioCreateChunk(g_hmmioRec, &g_ckSub, 0))
    fail("WriteWaveFormatHeader:mmioCreateChunk:Data Chunk", static_cast<std::int32_t>(r));

  // The header as it reads once the sizes are known, kept for the updates.
  if (g_hmmioRec != 0 && g_ckSub.dwDataOffset == static_cast<std::uint32_t>(kDataStart)) {
    static_assert(sizeof g_HeaderIn == kDataStart - kSizesFrom);
    std::uint8_t* h = g_HeaderIn;
    PutLe32(h, 0);
    std::memcpy(h + 4, "WAVEfmt ", 8);
    PutLe32(h + 12, kFormatChunkSize);
    std::memcpy(h + 16, &format, sizeof format);
    std::memcpy(h + 44, "fact", 4);
    PutLe32(h + 48, kFactChunkSize);
    PutLe32(h + kFramesAt, 0);
    std::memcpy(h + 56, "data", 4);
    PutLe32(h + kDataSizeAt, 0);
    g_HeaderInValid = true;
  } else {
    g_HeaderInValid = false;
  }
  g_FileInDirty = false;
  return true;
}

std::int32_t cWave::WriteFileIn(const char* address, std::int32_t count) {
  if (g_hmmioRec == 0) return 0;
  if (count > 0) g_FileInDirty = true;
  return platform::mmioWrite(g_hmmioRec, address, count);
}

// The sample frames that `audio` bytes of the recording format carry: a
// block of a compact coding holds many (505 for 256-byte IMA ADPCM blocks,
// 320 for GSM 06.10), a PCM or G.711 block one.
std::uint32_t cWave::FramesIn(std::uint32_t audio) const {
  const DeviceFormat format(&g_FormatIn, sizeof g_FormatIn);
  const platform::StreamPace pace = platform::StreamPaceOf(*format.get());
  if (pace.bytes == 0) return 0;
  return static_cast<std::uint32_t>(std::uint64_t{audio} / pace.bytes * pace.frames);
}

void cWave::UpdateFileIn() {
  using namespace platform;
  if (g_hmmioRec == 0 || !g_FileInDirty || !g_HeaderInValid) return;
  g_FileInDirty = false;
  const std::int32_t end = mmioSeek(g_hmmioRec, 0, SEEK_CUR);
  if (end < kDataStart) {
    RaiseErrLastError("UpdateFileIn:mmioSeek", end, GetLastError());
    return;
  }
  const auto audio = static_cast<std::uint32_t>(end - kDataStart);
  PutLe32(g_HeaderIn + kRiffSizeAt, static_cast<std::uint32_t>(end - 8));
  PutLe32(g_HeaderIn + kFramesAt, FramesIn(audio));
  PutLe32(g_HeaderIn + kDataSizeAt, audio);
  std::int32_t failedAt = 0;
  std::uint32_t lastError = 0;
  const char* failedStep = nullptr;
  if (mmioSeek(g_hmmioRec, kSizesFrom, SEEK_SET) != kSizesFrom) {
    failedStep = "UpdateFileIn:mmioSeek";
    failedAt = -1;
    lastError = GetLastError();
  } else {
    const std::int32_t n = kDataStart - kSizesFrom;
    const std::int32_t wrote = mmioWrite(g_hmmioRec, reinterpret_cast<const char*>(g_HeaderIn), n);
    if (wrote != n) {
      failedStep = "UpdateFileIn:mmioWrite";
      failedAt = wrote;
      lastError = GetLastError();
    }
    if (mmioSeek(g_hmmioRec, end, SEEK_SET) != end) {
      // Audio written from a wrong place would overwrite the file: it is
      // closed as it stands.
      const std::uint32_t seekError = GetLastError();
      mmioClose(g_hmmioRec, 0);
      g_hmmioRec = 0;
      RaiseErrLastError("UpdateFileIn:mmioSeek", -1, seekError);
      return;
    }
  }
  if (failedStep == nullptr) {
    if (MMRESULT r = mmioFlush(g_hmmioRec, 0)) {
      failedStep = "UpdateFileIn:mmioFlush";
      failedAt = static_cast<std::int32_t>(r);
      lastError = GetLastError();
    }
  }
  if (failedStep != nullptr) RaiseErrLastError(failedStep, failedAt, lastError);
}

void cWave::CloseFileIn() {
  using namespace platform;
  if (g_hmmioRec == 0) return;
  UpdateFileIn();
  if (g_hmmioRec == 0) return;
  mmioAscend(g_hmmioRec, &g_ckSub, 0);
  mmioAscend(g_hmmioRec, &g_ckRIFF, 0);
  mmioClose(g_hmmioRec, 0);
  g_hmmioRec = 0;
  g_FileInDirty = false;
}

}  // namespace corvane
